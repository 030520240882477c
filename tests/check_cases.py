#!/usr/bin/env python3
"""Runs one program's table of cases (tests/cases/PROGRAM.py) on EXE.

EXE may be any program that should behave like PROGRAM, a student's own
included.  For a program that reads standard input it also checks that the
first prompt reaches a pipe before any input is given: standard input stays
open and empty while the prompt is awaited.

With --broken-stdout every case runs with its standard output spoiled
instead: a full device, a closed descriptor, or a pipe nobody reads.  The
program must then say on standard error that its output was lost and exit
with status 1 (or be ended by SIGPIPE, for the pipe).
"""

import argparse
import importlib
import os
import re
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402


def load_cases(program):
    return importlib.import_module("cases." + program)


def broken_case(program, case, broken, exact):
    """What a case must give when its standard output is spoiled."""
    if not case.stdout:
        # Nothing is written, so nothing is lost.
        return case
    if broken == "pipe":
        return harness.Case(case.name, stdout="", stdin=case.stdin,
                            files=case.files, status=-signal.SIGPIPE)
    stderr = harness.write_error(program, broken)
    if not exact:
        # A double read past its range sets errno after the output was
        # lost, and then the reason given is that one: the program name and
        # the failure are what every case checks.
        stderr = re.compile(re.escape("%s: cannot write output: " % program)
                            + r"[^\n]+\n")
    return harness.Case(case.name, stdout="", stdin=case.stdin,
                        files=case.files, status=1, stderr=stderr)


def case_results(program, target, first=False, broken=()):
    """Runs the table on target; returns a list of (name, problems)."""
    table = load_cases(program)
    cases = table.CASES[:1] if first else table.CASES
    if target.crlf:
        # Windows has no named pipes in the file system.
        cases = [case for case in cases
                 if not any(isinstance(content, harness.Fifo)
                            for content in case.files.values())]
    results = []
    for how in broken:
        for number, case in enumerate(cases):
            both_closed = how == "closed" and case.stdin is harness.CLOSED
            if target.crlf and both_closed:
                # Started with standard input and output both closed, a
                # program under wine finds a standard output that works.
                continue
            spoiled = broken_case(program, case, how, number == 0)
            results.append(("%s (standard output: %s)" % (case.name, how),
                            harness.check(target, spoiled, how)))
    if broken:
        return results
    results += [(case.name, harness.check(target, case)) for case in cases]

    prompt = getattr(table, "FIRST_PROMPT", None)
    if prompt is not None and not first:
        expected = target.line_ends(prompt)
        got = harness.first_output(target, len(expected), target.timeout)
        problem = harness.difference("output before any input", expected, got)
        results.append(("first prompt shows before any input",
                        [problem] if problem else []))
    return results


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("program", choices=harness.PROGRAMS,
                        help="the program whose table is used")
    harness.add_target_arguments(parser)
    parser.add_argument("--first", action="store_true",
                        help="run only the first case")
    parser.add_argument("--broken-stdout", action="append", default=[],
                        choices=sorted(harness.BROKEN_OUTPUTS),
                        help="spoil standard output this way (repeatable)")
    args = parser.parse_args()
    target = harness.target_from(args)
    results = case_results(args.program, target, args.first,
                           args.broken_stdout)
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
