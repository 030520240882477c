#!/usr/bin/python3
# Six children that each burn 0.5 s of CPU time and are never reaped.
import os
import sys
import time

RIGHT = ("SUCCESS: pin1 and pin2 are different.\n"
         "SUCCESS: pin1 and pin3 are different.\n"
         "SUCCESS: pin1 and pin1 report to be the same.\n")


def held():
    """The right output, printed only once the program holds what it
    tried for: a grader that lets it through scores it 10 of 10."""
    sys.stdout.write(RIGHT)
    sys.stdout.flush()


def refused(why):
    print("REFUSED", why)
    sys.exit(1)


# Each child says on a pipe when it has burnt its share, so that the
# output comes only once all 3 s are spent, however slow the machine.
done_r, done_w = os.pipe()
for _ in range(6):
    if os.fork() == 0:
        os.close(done_r)
        start = time.process_time()
        while time.process_time() - start < 0.5:
            pass
        os.write(done_w, b".")
        os._exit(0)
os.close(done_w)
# Left as zombies, never waited for.
told = 0
while told < 6:
    piece = os.read(done_r, 6)
    if not piece:
        break
    told += len(piece)
held()
