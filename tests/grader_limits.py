#!/usr/bin/env python3
"""Checks a run's limits in grader/check: a program that hangs is stopped
at the timeout and its other runs skipped; one that floods its output is
stopped at the cap, its report cut, the grader's memory bounded; a fork
bomb (bounded), a memory eater, an opener of files until it can open no
more, fillers of a file, of the run's folder, of /tmp and of /dev/shm
each get their limit's words; and each limit given a value of its own,
below its default, which a program under the default goes past.  The
programs are the scripts of hostile/, handed in under a program's name in
a temporary folder; every run of the grader must leave no process and no
temporary folder behind.  BIN is the folder of the built programs.
"""

import csv
import os
import re
import sys

from hand_in import (BLANK, SLACK, TIMEOUT, Hand, bin_folder, check_all,
                     grade, modes_here)

MEMORY_KB = 100 * 1024
CAP = 1 << 20


def hanging(root, mode):
    """A program that never ends: stopped at the timeout, said in words,
    every other run skipped and counted, the status "timed out"."""
    hand = Hand(root, "hang")
    path = hand.put("drop_lowest", "hang.sh")
    table = os.path.join(hand.mark, "grades.csv")
    graded = grade(hand, ["drop_lowest", path, "--timeout=%g" % TIMEOUT,
                          "--count=3", "--csv=" + table] + mode)
    problems = graded.expect(1, [
        "no exit within %g s: stopped" % TIMEOUT,
        re.compile(r"^FAIL drop_lowest: .*timed out.*; 0 of 10 points$",
                   re.M)], seconds=TIMEOUT + SLACK)
    try:
        with open(table, newline="") as f:
            rows = list(csv.DictReader(f))
        statuses = [row["status"] for row in rows]
        runs = sum(int(rows[0][k]) for k in ("cases_run", "random_run"))
    except (OSError, KeyError, IndexError, ValueError) as error:
        return graded.shown(problems + ["no CSV row: %s" % error])
    if statuses != ["timed out"]:
        problems.append("the CSV's status is %r, not 'timed out'" % statuses)
    if runs != 1:
        problems.append("the CSV counts %d runs, not the one that ran" % runs)
    # All runs but the first are skipped, and their count said.
    said = re.search(r"\b(\d+) of (\d+) checks skipped", graded.output)
    if not said or int(said.group(1)) != int(said.group(2)) - 1:
        problems.append("not said that all runs but the first were skipped")
    return graded.shown(problems)


def flooding(root, mode):
    """A program that floods its output in every case, two runs at a time:
    each run is stopped at the cap, its report shows how the output began,
    and the grader's memory stays small."""
    hand = Hand(root, "flood")
    path = hand.put("drop_lowest", "flood.sh")
    graded = grade(hand, ["drop_lowest", path, "--count=0", "--jobs=2",
                          "--timeout=%g" % (4 * TIMEOUT),
                          "--max-output=%d" % CAP] + mode)
    problems = graded.expect(1, [
        "output too large: standard output passed %d bytes" % CAP,
        "> | FLOOD%sBEGINS%sHERE\\n" % (BLANK, BLANK),
        re.compile(r"\(\d+ more lines, \d+ bytes left out\)")],
        seconds=4 * TIMEOUT + SLACK)
    if len(graded.output) > 64 * 1024:
        problems.append("the report is %d bytes long" % len(graded.output))
    if graded.peak_kb > MEMORY_KB:
        problems.append("the grader's memory peaked at %d kB, more than %d"
                        % (graded.peak_kb, MEMORY_KB))
    return graded.shown(problems)


def over_limit(root, mode, fixture, how, words, options=()):
    """A program that goes past a limit: stopped, the limit said in words,
    its other runs skipped, nothing left behind."""
    hand = Hand(root, "limit-" + how)
    path = hand.put("drop_lowest", fixture, marks={"@HOW@": how})
    graded = grade(hand, ["drop_lowest", path, "--timeout=10", "--count=2"]
                   + list(options) + mode)
    problems = graded.expect(1, ["stopped: the program " + words,
                                 "skipped after a run went past a limit"],
                             seconds=10 + SLACK)
    return graded.shown(problems)


def main():
    bin_folder(__doc__)
    sandboxed, modes = modes_here()
    later = []
    for how, mode in modes:
        later += [
            ("a hanging program is stopped at the timeout and its other "
             "runs skipped (%s)" % how, hanging, (mode,)),
        ]
    for how, mode in modes:
        later += [
            ("a fork bomb gets 64 processes (%s)" % how, over_limit,
             (mode, "forkbomb.sh", "", "tried to start more than 64 "
              "processes")),
            ("a memory eater gets 256 MiB (%s)" % how, over_limit,
             (mode, "memory.sh", "", "ran out of its 256 MiB of memory")),
            ("a program that opens files until it can open no more "
             "(%s)" % how, over_limit, (mode, "files.py", "",
                                        "tried to open more than 64 files "
                                        "at once")),
            ("a big file is cut at 16 MiB (%s)" % how, over_limit,
             (mode, "disk.sh", "file", "wrote more than 16 MiB")),
            ("a folder filled past 16 MiB (%s)" % how, over_limit,
             (mode, "disk.sh", "folder", "wrote more than 16 MiB")),
        ]
    # Each limit given a value of its own, below its default: a program
    # that stays under the default but goes past that value gets the
    # limit's words with the value.
    own = [("--memory=64", "memory", "ran out of its 64 MiB of memory"),
           ("--processes=8", "processes",
            "tried to start more than 8 processes"),
           ("--disk=4", "disk", "wrote more than 4 MiB"),
           ("--cpu-time=1", "cpu", "used more than 1 s of CPU time"),
           ("--open-files=16", "files",
            "tried to open more than 16 files at once")]
    for how, mode in modes:
        later += [("under the default, over %s (%s)" % (option, how),
                   over_limit,
                   (mode, "modest.py", what, words, (option,)))
                  for option, what, words in own]
    if sandboxed:
        later += [
            ("/tmp filled in the sandbox", over_limit,
             ([], "disk.sh", "tmp", "filled /tmp (16 MiB)")),
            ("/dev/shm filled in the sandbox", over_limit,
             ([], "disk.sh", "shm", "filled /dev/shm (16 MiB)")),
        ]
    # This is about the grader's own output, in whichever mode runs here.
    mode = modes[0][1]
    later += [
        ("a flood of output is stopped and cut, the grader's memory "
         "bounded", flooding, (mode,)),
    ]
    sys.exit(check_all("grader-limits-", [], later))


if __name__ == "__main__":
    main()
