#!/usr/bin/python3
# Takes 2 GiB of memory, touching every page.
block = b"x" * (2 << 30)
print("GOT", len(block))
