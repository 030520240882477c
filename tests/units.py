"""What the unit tests of the grader's pure parts share: the grader's
modules made importable, and one way to run a table of cases and report
what failed, as the suite's other scripts report.

A case is (name, function); the function returns a list of problems,
empty when the case holds.
"""

import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRADER = os.path.join(TOP, "grader")
sys.path.insert(0, GRADER)
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402


def same(what, got, want):
    """A problem when got is not want, showing both."""
    if got == want:
        return []
    return ["%s:\n  got  %r\n  want %r" % (what, got, want)]


def run(cases):
    """Runs each case and prints ok or FAIL with its problems; returns the
    exit status."""
    results = []
    for name, case in cases:
        try:
            problems = case()
        except Exception as error:  # a crash is a failure like any
            problems = ["raised %s: %s" % (type(error).__name__, error)]
        results.append((name, problems))
    return harness.report(results)
