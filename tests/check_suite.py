#!/usr/bin/env python3
"""Holds TESTING.md's account of the suite to the files of tests/: each
grader_NAME.py and unit_NAME.py is described as the test grader.NAME or
unit.NAME, each such test it describes has its file, and every other
script of tests/ is named, so that a test split, renamed or added shows
here, not in a newcomer's search for it."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

TESTS = os.path.join(harness.TOP, "tests")
# How TESTING.md names a test of the grader or a unit test.
NAMED = re.compile(r"`((?:grader|unit)\.[a-z0-9_]+)`")
# Tests that run no file of tests/ of their own name.
NO_FILE = {"grader.catalogue": "grader/naming.py"}


def main():
    with open(os.path.join(harness.TOP, "TESTING.md"),
              encoding="utf-8") as f:
        text = f.read()
    scripts = sorted(n for n in os.listdir(TESTS) if n.endswith(".py"))
    tests = {n[:-3].replace("_", ".", 1): n for n in scripts
             if n.startswith(("grader_", "unit_"))}
    named = set(NAMED.findall(text))
    problems = ["tests/%s: TESTING.md does not describe %s" % (file, test)
                for test, file in sorted(tests.items()) if test not in named]
    problems += ["TESTING.md describes %s, but there is no tests/%s"
                 % (test, test.replace(".", "_", 1) + ".py")
                 for test in sorted(named)
                 if test not in tests and test not in NO_FILE]
    problems += ["TESTING.md does not name tests/%s" % name
                 for name in scripts if name[:-3].replace("_", ".", 1)
                 not in tests and "`%s`" % name not in text
                 and "`tests/%s" % name not in text]
    sys.exit(harness.report([("TESTING.md describes the suite's files",
                              problems)]))


if __name__ == "__main__":
    main()
