"""What the unit tests of the grader's pure parts share: the grader's
modules made importable (without the ones that run programs), and one way
to run a table of cases and print what failed.

A case is (name, function); the function returns a list of problems,
empty when the case holds.  A case in `faults` shows a fault the grader
has today: it is run and reported, but fails the script only when it
passes, so that whoever mends the fault moves the case into the table.
"""

import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRADER = os.path.join(TOP, "grader")
sys.path.insert(0, GRADER)
sys.dont_write_bytecode = True


def same(what, got, want):
    """A problem when got is not want, showing both."""
    if got == want:
        return []
    return ["%s:\n  got  %r\n  want %r" % (what, got, want)]


def run(cases, faults=()):
    """Runs each case and prints ok or FAIL (and, for a known fault,
    "fault" or "MENDED"); returns the exit status."""
    failed = known_faults = 0
    for known, table in ((False, cases), (True, faults)):
        for name, case in table:
            try:
                problems = case()
            except Exception as error:  # a crash is a failure like any
                problems = ["raised %s: %s" % (type(error).__name__, error)]
            if known and problems:
                print("fault %s (a known fault, not counted)" % name)
                known_faults += 1
                continue
            if known:
                problems = ["passes now: move it from the known faults "
                            "into the table"]
                print("MENDED %s" % name)
            elif not problems:
                print("ok   %s" % name)
                continue
            else:
                print("FAIL %s" % name)
            failed += 1
            for problem in problems:
                print("  " + problem.rstrip("\n").replace("\n", "\n  "))
    total = len(cases) + len(faults)
    print("%d passed, %d failed, %d known faults"
          % (total - failed - known_faults, failed, known_faults))
    return 1 if failed else 0
