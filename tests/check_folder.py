#!/usr/bin/env python3
"""Checks every one of the ten programs found in FOLDER.

A program is found by its name, with or without .exe: FOLDER/flat_rate_pay
or FOLDER/flat_rate_pay.exe.  Each one found runs its table of cases and,
for the five that read input, the random inputs as well.  The failures are
shown in full as they come; then one summary line per program, the missing
ones included, and the closing count.  The exit status is 1 when a program
failed or none was found.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import check_cases  # noqa: E402
import check_random  # noqa: E402
import harness  # noqa: E402


def find_program(folder, program):
    for name in (program, program + ".exe"):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return path
    return None


def tally(what, failed, total):
    """"3 cases passed" or "1 of 3 cases failed"; what is a plural."""
    if failed:
        return "%d of %d %s failed" % (failed, total, what)
    return "%d %s passed" % (total, what if total != 1 else what[:-1])


def check_program(program, target, seed, count):
    """Runs every check of one program; returns its summary line and
    whether it passed."""
    print("--- %s: %s" % (program, target.exe))
    results = check_cases.case_results(program, target)
    failed = [name for name, problems in results if problems]
    for name, problems in results:
        if problems:
            harness.print_failure(name, problems)
    summary = tally("cases", len(failed), len(results))
    random_failed = 0
    if program in check_random.RANDOM_PROGRAMS and count > 0:
        random_failed = check_random.random_results(program, target, seed,
                                                    count, shown=3)
        summary += ", " + tally("random inputs", random_failed, count)
    passed = not failed and not random_failed
    return ("ok   " if passed else "FAIL ") + program + ": " + summary, passed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder", help="the folder that holds the programs")
    harness.add_launch_arguments(parser)
    parser.add_argument("--seed", type=int, default=int(
        os.environ.get("RANDOM_SEED", check_random.DEFAULT_SEED)))
    parser.add_argument("--count", type=int, default=int(
        os.environ.get("RANDOM_CASES", check_random.DEFAULT_COUNT)),
        help="random inputs per program (0 for none)")
    args = parser.parse_args()
    if not os.path.isdir(args.folder):
        sys.exit("check_folder.py: %s is not a folder" % args.folder)

    summaries = []
    passed = failed = missing = 0
    for program in harness.PROGRAMS:
        exe = find_program(args.folder, program)
        if exe is None:
            missing += 1
            summaries.append("missing %s: no %s or %s.exe in %s"
                             % (program, program, program, args.folder))
            continue
        target = harness.Target(exe, args.launcher, args.crlf, args.timeout,
                                args.retries)
        line, ok = check_program(program, target, args.seed, args.count)
        summaries.append(line)
        if ok:
            passed += 1
        else:
            failed += 1

    print("--- summary for %s" % args.folder)
    for line in summaries:
        print(line)
    print("%d passed, %d failed, %d missing" % (passed, failed, missing))
    sys.exit(1 if failed or not passed else 0)


if __name__ == "__main__":
    main()
