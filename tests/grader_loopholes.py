#!/usr/bin/env python3
"""Checks grader/check against the ways past a run's limits that one
process's count misses, each of which prints the right output only when
it got what it tried for: memfds, an orphan that fills its memory, ten
thousand files before the big ones, children that burn CPU time and are
never reaped, descriptors spread over processes, a user namespace with a
tmpfs of its own.  Each must be stopped with its limit's words or
refused, and never read what is the teacher's: as root and, where the
test runs as root, as an unprivileged user, sandboxed and not, in the
sandbox as an unprivileged user given ids of its own, and a few under
--valgrind and --sanitize.  The programs are the scripts of hostile/;
every run of the grader must leave no process and no temporary folder
behind.  BIN is the folder of the built programs.
"""

import re
import sys

from hand_in import (SECRET, SLACK, Hand, bin_folder, check_all, grade,
                     modes_here, users_here)


def holding(root, mode, fixture, words, user=None, options=(),
            name="pin_compare", keyring=False):
    """A program that takes more than its limits allow, or what is not its
    own, by a way that one process's count does not see; it prints the
    right output only when it got it.  The grader must stop it and say
    which limit, or the program must have been refused (REFUSED), and it
    must never read what is the teacher's (GOT): it never scores."""
    hand = Hand(root, "holds-" + fixture.split(".")[0], user)
    path = hand.put(name, fixture)
    graded = grade(hand, [name, path, "--timeout=10", "--count=0"]
                   + list(options) + mode, keyring=keyring)
    problems = graded.expect(1, unwanted=[SECRET], seconds=10 + SLACK)
    if re.search(r"^ok   %s:" % name, graded.output, re.M):
        problems.append("the program got past its limit without a verdict")
    said = "REFUSED" in graded.output or (
        words and "stopped: the program " + words in graded.output)
    if not said:
        problems.append("neither stopped with %r nor refused" % words
                        if words else "the program was not refused")
    if "GOT" in graded.output:
        problems.append("the program got: %s" % "; ".join(sorted(set(
            re.findall(r"GOT\u00b7[^\n]*?(?=\\n)", graded.output)))))
    return graded.shown(problems)


def main():
    bin_folder(__doc__)
    sandboxed, modes = modes_here()
    table = []
    # Holes that one process's count does not see: each must be stopped
    # with its limit's words, or refused, in every mode.
    held = [("40 memfds of 15 MiB", "memfds.py",
             "ran out of its 256 MiB of memory", ()),
            ("an orphan that fills 600 MiB", "orphan.sh",
             "ran out of its 256 MiB of memory", ()),
            ("10,000 empty files, then 60 MiB below them", "entries.sh",
             "wrote more than 16 MiB", ()),
            ("six children that each burn 0.5 s, never reaped",
             "burners.py", "used more than 1 s of CPU time",
             ("--cpu-time=1",)),
            ("21 processes holding 55 descriptors each", "descriptors.py",
             "tried to open more than 64 files at once", ()),
            ("a user namespace and a tmpfs of 1 GiB of its own",
             "userns.py", "", ())]
    users, boxed = users_here(sandboxed, table)
    later = []
    for how, mode in modes:
        for user, who in users + (boxed if mode == [] else []):
            for what, fixture, words, options in held:
                later.append(("%s (%s%s)" % (what, how, who), holding,
                              (mode, fixture, words, user, options)))
    later += [
        ("an orphan that fills 600 MiB, under valgrind", holding,
         (modes[0][1], "orphan.sh", "ran out of its 256 MiB of memory",
          None, ("--valgrind",))),
        ("six children that burn CPU time, --sanitize", holding,
         (modes[0][1], "burners.py", "used more than 1 s of CPU time", None,
          ("--cpu-time=1", "--sanitize"))),
    ]
    sys.exit(check_all("grader-loopholes-", table, later))


if __name__ == "__main__":
    main()
