"""Runs one program's table of cases (tests/cases/PROGRAM.py).

For a program that reads standard input it also checks that the first
prompt reaches a pipe before any input is given: standard input stays open
and empty while the prompt is awaited.
"""

import argparse
import importlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402


def load_cases(program):
    return importlib.import_module("cases." + program)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", help="the program's name")
    harness.add_target_arguments(parser)
    parser.add_argument("--first", action="store_true",
                        help="run only the first case")
    args = parser.parse_args()
    target = harness.target_from(args)
    table = load_cases(args.program)

    cases = table.CASES[:1] if args.first else table.CASES
    results = [(case.name, harness.check(target, case)) for case in cases]

    prompt = getattr(table, "FIRST_PROMPT", None)
    if prompt is not None and not args.first:
        expected = target.line_ends(prompt)
        got = harness.first_output(target, len(expected), target.timeout)
        problem = harness.difference("output before any input", expected, got)
        results.append(("first prompt shows before any input",
                        [problem] if problem else []))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
