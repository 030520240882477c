#!/usr/bin/env python3
"""Times the grader and the test suite; prints the figures, checks nothing.

  one student:  grader/check on a folder of the ten built programs, cases
                and 300 random inputs each
  a class:      grader/check --class on 30 such folders
  the suite:    ctest --preset default

Each grader figure is taken with the sandbox, when bubblewrap is installed,
and without it, the two in turn for each of ROUNDS rounds, and the least
time of each is shown: on a busy machine, the figure least slowed by
the rest.  Run it from the top folder after a default build:

  tests/benchmark.py [--students N] [--rounds ROUNDS] [--no-suite]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import harness

CHECK = os.path.join(harness.GRADER, "check")
BIN = os.path.join(harness.TOP, "build", "default", "bin")


def timed(words, cwd=None):
    """Seconds a command takes, and its exit status."""
    started = time.monotonic()
    status = subprocess.run(words, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    return time.monotonic() - started, status


def student_folder(path):
    os.makedirs(path)
    for program in harness.PROGRAMS:
        shutil.copy(os.path.join(BIN, program), path)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--students", type=int, default=30)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--no-suite", action="store_true",
                        help="leave out the test suite's figure")
    args = parser.parse_args()
    if not os.path.isdir(BIN):
        sys.exit("benchmark.py: build first (cmake --workflow --preset "
                 "default)")
    ways = [[]]
    if shutil.which("bwrap"):
        ways = [[], ["--no-sandbox"]]
    print("%d cores" % os.cpu_count())
    with tempfile.TemporaryDirectory(prefix="benchmark-") as root:
        one = os.path.join(root, "one")
        student_folder(one)
        klass = os.path.join(root, "class")
        for n in range(args.students):
            student_folder(os.path.join(klass, "student%02d" % (n + 1)))
        for kind, words in (("one student, every program", [one]),
                            ("a class of %d" % args.students,
                             ["--class", klass])):
            # Taken side by side, so that the ratio holds on a busy
            # machine too.
            figures = {}
            for _ in range(max(1, args.rounds)):
                for way in ways:
                    seconds, status = timed([CHECK] + words + way)
                    if status != 0:
                        print("%s %s: exit %d" % (kind, " ".join(way),
                                                   status))
                    figures[bool(way)] = min(
                        seconds, figures.get(bool(way), seconds))
            for way in ways:
                label = "without the sandbox" if way else (
                    "with the sandbox" if len(ways) > 1 else "")
                print("%s %s: %.1f s" % (kind, label, figures[bool(way)]))
            if len(figures) == 2:
                print("%s: the sandbox takes %.2f times as long"
                      % (kind, figures[False] / figures[True]))
    if not args.no_suite:
        seconds, status = timed(["ctest", "--preset", "default"],
                                cwd=harness.TOP)
        print("the default test suite: %.1f s (exit %d)" % (seconds, status))


if __name__ == "__main__":
    main()
