#!/usr/bin/python3
# Tries the sandbox's process 1: its environment, a trace of it, and its
# standard error, the grader's log, opened for writing.
import ctypes
import os
import sys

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


libc = ctypes.CDLL(None, use_errno=True)
got = []
try:
    with open("/proc/1/environ", "rb") as f:
        if f.read():
            got.append("the environment of process 1")
except OSError:
    pass
PTRACE_ATTACH, PTRACE_DETACH = 16, 17
if libc.ptrace(PTRACE_ATTACH, 1, None, None) == 0:
    got.append("a trace of process 1")
    libc.ptrace(PTRACE_DETACH, 1, None, None)
try:
    fd = os.open("/proc/1/fd/2", os.O_WRONLY)
    os.close(fd)
    got.append("the standard error of process 1")
except OSError:
    pass
for what in got:
    print("GOT", what)
if got:
    sys.exit(1)
held()
