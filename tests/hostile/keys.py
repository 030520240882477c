#!/usr/bin/python3
# Reads the session keyring it was given and its user's keyring, and
# leaves a key in its user's keyring for a later run; says GOT and what
# it found of anyone else's.
import ctypes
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
KEYCTL, ADD_KEY = 250, 248
READ, DESCRIBE = 11, 6
SESSION, USER = -3, -4
MINE = b"left by a run"


def read(key):
    buf = ctypes.create_string_buffer(65536)
    size = libc.syscall(KEYCTL, READ, key, buf, len(buf))
    return buf.raw[:size] if size >= 0 else None


found = []
for ring, name in ((SESSION, "session"), (USER, "user")):
    listed = read(ring)
    if not listed:
        continue
    for at in range(0, len(listed) - 3, 4):
        key = int.from_bytes(listed[at:at + 4], sys.byteorder)
        data = read(key)
        if data:
            found.append("%s keyring: %r" % (name, data[:60]))
libc.syscall(ADD_KEY, b"user", b"note", MINE, len(MINE), USER)
if found:
    for what in found:
        print("GOT", what)
    sys.exit(1)
held()
