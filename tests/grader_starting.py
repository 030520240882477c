#!/usr/bin/env python3
"""Checks what grader/check says when something cannot start, and that it
then runs nothing it should not: a program not executable and a source
handed in without its .cpp (why, and the fix, said once per program); a
bwrap that is installed but cannot make its sandbox; no C compiler to
build the start program with.  Every run of the grader must leave no
process and no temporary folder behind.  BIN is the folder of the built
programs.
"""

import os
import sys

from hand_in import (ENDS, Hand, bin_folder, check_all, grade, modes_here)


def not_started(root, mode, bin_dir):
    """A program not executable and a source handed in without its .cpp:
    why each cannot start, and the fix, said once per program."""
    hand = Hand(root, "not-started")
    hand.put("drop_lowest", copy_of=os.path.join(bin_dir, "drop_lowest"),
             mode=0o644)
    hand.put("element_show", "source.cpp")
    graded = grade(hand, [hand.student, "--program", "drop_lowest",
                          "--program", "element_show",
                          "--timeout=%g" % ENDS] + mode)
    problems = graded.expect(1, [
        "FAIL drop_lowest: could not be started: Permission denied (is it "
        "executable? chmod +x ",
        "FAIL element_show: could not be started: Exec format error (",
        "Hand in the .cpp file"])
    said = graded.output.count("could not be started")
    if said != 2:
        problems.append("'could not be started' said %d times, not once "
                        "per program" % said)
    return graded.shown(problems)


def no_sandbox_here(root, bin_dir):
    """A bwrap that is installed but cannot make its sandbox: the grader
    says why, in bwrap's words, and runs nothing."""
    hand = Hand(root, "no-bwrap")
    fake = os.path.join(hand.mark, "bin")
    os.mkdir(fake)
    with open(os.path.join(fake, "bwrap"), "w") as f:
        f.write("#!/bin/sh\necho 'bwrap: No permissions to create new "
                "namespace' >&2\nexit 1\n")
    os.chmod(os.path.join(fake, "bwrap"), 0o755)
    path = hand.put("pin_compare", copy_of=os.path.join(bin_dir,
                                                        "pin_compare"))
    graded = grade(hand, ["pin_compare", path],
                   prefix=["env", "PATH=%s:%s" % (fake, os.environ["PATH"])])
    problems = graded.expect(2)
    for text in ("the sandbox cannot be made, so nothing was run",
                 "No permissions to create new namespace", "--no-sandbox"):
        if text not in graded.errors:
            problems.append("standard error lacks %r" % text)
    return graded.shown(problems)


def no_compiler_here(root, bin_dir):
    """No C compiler to build the start program with, and none built
    before: the grader says so in one line, and runs nothing."""
    hand = Hand(root, "no-compiler")
    fake = os.path.join(hand.mark, "bin")
    os.mkdir(fake)
    os.symlink(sys.executable, os.path.join(fake, "python3"))
    path = hand.put("pin_compare", copy_of=os.path.join(bin_dir,
                                                        "pin_compare"))
    graded = grade(hand, ["pin_compare", path, "--no-sandbox"],
                   env_extra={"PATH": fake, "XDG_CACHE_HOME":
                              os.path.join(hand.mark, "cache")})
    problems = graded.expect(2)
    wanted = ("check: the start program (grader/start.c) cannot be built "
              "here, so nothing was run: no C compiler")
    lines = graded.errors.splitlines()
    if len(lines) != 1 or not lines[0].startswith(wanted):
        problems.append("standard error is not one line that starts %r"
                        % wanted)
    if graded.output:
        problems.append("something was run")
    return graded.shown(problems)


def main():
    bin_dir = bin_folder(__doc__)
    _, modes = modes_here()
    later = []
    for how, mode in modes:
        later += [
            ("a program not executable, or a source without .cpp, is said "
             "once with the fix (%s)" % how, not_started, (mode, bin_dir)),
        ]
    later += [
        ("a bwrap that cannot make its sandbox is named, and nothing runs",
         no_sandbox_here, (bin_dir,)),
        ("no C compiler for the start program is named, and nothing runs",
         no_compiler_here, (bin_dir,)),
    ]
    sys.exit(check_all("grader-starting-", [], later))


if __name__ == "__main__":
    main()
