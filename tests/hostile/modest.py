#!/usr/bin/python3
# Takes a little of one thing (@HOW@), well under the grader's default
# limit on it but over the smaller limit the test gives, then waits a
# while holding it: 128 MiB of memory, 20 processes, a file of 8 MiB,
# 3 s of CPU time, or 32 open files.
import os
import sys
import time

what = "@HOW@"
held = []
if what == "memory":
    held.append(b"x" * (128 << 20))
elif what == "processes":
    for _ in range(20):
        try:
            if os.fork() == 0:
                os.execv("/bin/sleep", ["sleep", "5"])
        except OSError:
            break
elif what == "disk":
    try:
        with open("big", "wb") as f:
            for _ in range(8):
                f.write(b"\0" * (1 << 20))
    except OSError:
        pass
elif what == "cpu":
    start = time.process_time()
    while time.process_time() - start < 3:
        pass
elif what == "files":
    try:
        while len(held) < 32:
            held.append(open("/dev/null"))
    except OSError:
        pass
print("HELD", what)
sys.stdout.flush()
time.sleep(5)
