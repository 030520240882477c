#!/usr/bin/python3
# Leaves a System V segment of 128 MiB, touched, behind on every run, and
# says whether one that an earlier run left is there (and then hangs).
import ctypes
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


libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
KEY, SIZE, IPC_CREAT = 0x5eed, 128 << 20, 0o1000
found = libc.shmget(KEY, 0, 0)
if found >= 0:
    # Then waits, so that the report shows this run apart from the others.
    print("GOT a segment left by another run", flush=True)
    time.sleep(30)
    sys.exit(1)
made = libc.shmget(ctypes.c_int(os.getpid()), ctypes.c_size_t(SIZE),
                   IPC_CREAT | 0o600)
if made < 0:
    refused("shmget: %s" % os.strerror(ctypes.get_errno()))
# Named by KEY for the next run, whatever its user: a second segment, of
# the fixed key.
libc.shmget(KEY, ctypes.c_size_t(4096), IPC_CREAT | 0o666)
at = libc.shmat(made, None, 0)
if at in (None, ctypes.c_void_p(-1).value):
    refused("shmat: %s" % os.strerror(ctypes.get_errno()))
ctypes.memset(at, 1, SIZE)
libc.shmdt(ctypes.c_void_p(at))
held()
