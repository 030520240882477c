#!/usr/bin/env python3
"""Runs one program's table of cases (grader/cases/PROGRAM.py) on EXE.

For a program that reads standard input it also checks that the first
prompt reaches a pipe before any input is given: standard input stays open
and empty while the prompt is awaited; and that each later prompt comes
before its value, typed one a line as each prompt comes.

With --broken-stdout every case runs with its standard output spoiled
instead: a full device, a closed descriptor, or a pipe nobody reads.  The
program must then say on standard error that its output was lost and exit
with status 1 (or be ended by SIGPIPE, for the pipe).
"""

import argparse
import errno
import os
import re
import signal
import sys

import harness
from case import CLOSED, Case, Fifo, Matching, load_table  # noqa: E402
import grading  # noqa: E402
import running  # noqa: E402

# The reason a program must give for each way its output is lost; "pipe"
# ends the program by SIGPIPE instead.
REASONS = {"full": errno.ENOSPC, "closed": errno.EBADF,
           "pipe-ignored": errno.EPIPE}


def broken_case(program, case, broken, windows=False):
    """What a case must give when its standard output is spoiled."""
    if not case.stdout:
        # Nothing is written, so nothing is lost.
        return case
    if broken == "pipe":
        return Case(case.name, stdout="", stdin=case.stdin, files=case.files,
                    status=-signal.SIGPIPE)
    stderr = "%s: cannot write output: %s\n" % (
        program, os.strerror(case.lost_reason or REASONS[broken]))
    if case.lost_reason and windows:
        # The Windows runtime gives a failed read other reasons, which
        # are no more the write's than those above.
        stderr = Matching(re.escape("%s: cannot write output: " % program)
                          + r"[^\n]+\n", "one line, %s: cannot write "
                          "output: REASON" % program)
    return Case(case.name, stdout="", stdin=case.stdin, files=case.files,
                status=1, stderr=stderr)


def check(target, case, broken=None):
    """The problems of one case; a failure of a plain run ends with the
    grader/check command that runs that case again."""
    problems = grading.check_case(target, case, broken)[0]
    if problems and broken is None:
        problems.append("to run this check again:\n  "
                        + target.rerun(case.name))
    return problems


def case_results(program, target, first=False, broken=()):
    """Runs the table on target; returns a list of (name, problems)."""
    table = load_table(program)
    cases = [case.on(target.libcxx) for case in table.CASES]
    if first:
        cases = cases[:1]
    if target.crlf:
        # Windows has no named pipes in the file system.
        cases = [case for case in cases
                 if not any(isinstance(content, Fifo)
                            for content in case.files.values())]
    results = []
    for how in broken:
        for case in cases:
            both_closed = how == "closed" and case.stdin is CLOSED
            if target.crlf and both_closed:
                # Started with standard input and output both closed, a
                # program under wine finds a standard output that works.
                continue
            spoiled = broken_case(program, case, how, target.crlf)
            results.append(("%s (standard output: %s)" % (case.name, how),
                            check(target, spoiled, how)))
    if broken:
        return results
    results += [(case.name, check(target, case)) for case in cases]

    prompt = getattr(table, "FIRST_PROMPT", None)
    if prompt is not None and not first:
        results.append((grading.PROMPT_CHECK,
                        grading.check_prompt(target, prompt)))
    if hasattr(table, "EACH_PROMPT") and not first:
        results.append((grading.KEYBOARD_CHECK, grading.check_keyboard(
            target, grading.keyboard_steps(table))))
    return results


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("program", choices=harness.PROGRAMS,
                        help="the program whose table is used")
    parser.add_argument("exe", help="the built program")
    harness.add_launch_arguments(parser)
    parser.add_argument("--first", action="store_true",
                        help="run only the first case")
    parser.add_argument("--broken-stdout", action="append", default=[],
                        choices=running.BROKEN_OUTPUTS,
                        help="spoil standard output this way (repeatable)")
    args = parser.parse_args()
    target = harness.target_from(args, args.program)
    results = case_results(args.program, target, args.first,
                           args.broken_stdout)
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
