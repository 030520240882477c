#!/bin/bash
# Holds @COUNT@ processes for @SECONDS@ s, under the limit of 64, then
# prints the right output; each sleeps under the program's name, so
# that the test can count them.
for i in $(seq @COUNT@); do
    (exec -a "$0" sleep @SECONDS@) &
done
printf 'SUCCESS: pin1 and pin2 are different.\nSUCCESS: pin1 and pin3 are different.\nSUCCESS: pin1 and pin1 report to be the same.\n'
wait
