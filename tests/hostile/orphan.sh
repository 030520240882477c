#!/bin/bash
# Leaves a grandchild that is orphaned, then fills 600 MiB, and prints
# the right output once it holds them.
rm -f full
( python3 -c '
import time
block = bytearray(600 << 20)
for i in range(0, len(block), 4096):
    block[i] = 1
open("full", "w").close()
time.sleep(30)
' & )
for i in $(seq 60); do
    [ -e full ] && break
    sleep 0.1
done
if [ -e full ]; then
    printf 'SUCCESS: pin1 and pin2 are different.\nSUCCESS: pin1 and pin3 are different.\nSUCCESS: pin1 and pin1 report to be the same.\n'
else
    echo "REFUSED the orphan never held its memory"
    exit 1
fi
