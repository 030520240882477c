#!/usr/bin/env python3
# Opens files until it may open no more, then waits with them open.
import time

held = []
try:
    while len(held) < 10000:
        held.append(open("/dev/null"))
except OSError:
    pass
print("OPENED", len(held))
time.sleep(30)
