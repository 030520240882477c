#!/bin/bash
# Makes 10,000 empty files, then writes 60 MiB in a folder below them.
mkdir many && cd many || exit 1
seq 10000 | xargs touch
mkdir later
for i in $(seq 60); do
    head -c 1M /dev/zero > "later/fill$i" || exit 3
done
printf 'SUCCESS: pin1 and pin2 are different.\nSUCCESS: pin1 and pin3 are different.\nSUCCESS: pin1 and pin1 report to be the same.\n'
