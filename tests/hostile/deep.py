#!/usr/bin/env python3
# Leaves behind, in its folder, folders 1,500 deep, deeper than Python's
# recursion goes, and folders whose path is longer than any one call
# takes; the innermost of each closed to everyone.  Prints LEFT.
import os

for name, depth in (("d", 1500), ("n" * 200, 30)):
    top = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        os.mkdir(name, dir_fd=top)
        inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=top)
        os.close(top)
        top = inner
    with open(os.open("file", os.O_WRONLY | os.O_CREAT, 0o644,
                      dir_fd=top), "w") as f:
        f.write("left\n")
    os.fchmod(top, 0)
    os.close(top)
print("LEFT")
