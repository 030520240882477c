"""Checks a limit's verdict as the records carry it, with no program run:
each limit of the table, the disk limit in a place the runs share and a
lost runner are said in the words a report has always given them, and
two runs past the same limit failed the same way whatever was measured
in each."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from limits import LIMITS, MIB  # noqa: E402
from records import (LOST, RESOURCE, Failure, Given, LimitHit,  # noqa: E402
                     fault_key)
from showing import first_line  # noqa: E402


def hit(limit, value, where="", measured=None):
    return LimitHit(RESOURCE, limit=limit, value=value, where=where,
                    measured=measured)


# (a hit, the first line of its finding)
WORDS = [
    (hit("memory", 256 * MIB), "stopped: the program ran out of its 256 MiB "
     "of memory"),
    (hit("processes", 8), "stopped: the program tried to start more than 8 "
     "processes"),
    (hit("disk", 4 * MIB), "stopped: the program wrote more than 4 MiB"),
    (hit("disk", 16 * MIB, "/dev/shm"), "stopped: the program filled "
     "/dev/shm (16 MiB)"),
    (hit("cpu", 1.0), "stopped: the program used more than 1 s of CPU time"),
    (hit("cpu", 2.5), "stopped: the program used more than 2.5 s of CPU "
     "time"),
    (hit("files", 16), "stopped: the program tried to open more than 16 "
     "files at once"),
    (LimitHit(LOST, failed="RecursionError: a planted fault"),
     "stopped: the program could not be followed to its end: the grader's "
     "runner failed (RecursionError: a planted fault)"),
    (LimitHit(LOST), "stopped: the program stopped the grader's runner "
     "before it ended (did it kill its parent?)"),
]

# (what, one hit, another, whether the runs failed the same way)
SAME_WAY = [
    ("one limit, other amounts measured", hit("memory", 64 * MIB, "",
                                              70 * MIB),
     hit("memory", 64 * MIB, "", 90 * MIB), True),
    ("one limit, other values", hit("memory", 64 * MIB),
     hit("memory", 128 * MIB), False),
    ("other limits", hit("disk", 4 * MIB), hit("memory", 4 * MIB), False),
    ("the run's folder and a shared place", hit("disk", 4 * MIB),
     hit("disk", 4 * MIB, "/tmp"), False),
]


class Checked:
    def __init__(self, failure):
        self.failure = failure


def key(found):
    return fault_key(Checked(Failure(Given(b""), limits=(found,))))


def main():
    results = [("said as %r" % words,
                [] if first_line(found) == words else
                ["said as %r" % first_line(found)])
               for found, words in WORDS]
    named = {found.limit for found, _ in WORDS if found.hit == RESOURCE}
    results.append(("every limit of the table is said",
                    ["%s is not said" % limit.name for limit in LIMITS
                     if limit.name not in named]))
    for what, first, second, same in SAME_WAY:
        alike = key(first) == key(second)
        results.append(("%s: %s" % (what, "one way" if same else "two"),
                        [] if alike == same else
                        ["%r and %r: %s" % (first, second,
                                            "one way" if alike else "two")]))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
