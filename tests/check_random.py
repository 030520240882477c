#!/usr/bin/env python3
"""Compares EXE with the model of PROGRAM on random inputs of tricky pieces.

Input number k of a run is made from the seed SEED + k alone; a mismatch
prints the grader/check command that runs that one input again.  The number
of inputs comes from --count, or else from RANDOM_CASES in the environment,
and the first seed from --seed or RANDOM_SEED.
"""

import argparse
import os
import sys

import harness
import grading  # noqa: E402
import inputs  # noqa: E402


def random_results(program, target, seed, count, shown=10):
    """Compares target with the model on count inputs from seed on; prints
    the first `shown` mismatches in full and returns how many there were."""
    failed = 0
    for k in range(count):
        case = inputs.random_case(program, seed + k, target.libcxx)
        problems, _ = grading.check_case(target, case)
        if problems:
            failed += 1
            if failed <= shown:
                harness.print_failure(case.name, problems + [
                    "to run this check again:\n  " + target.rerun(case.name)])
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", choices=harness.READING)
    parser.add_argument("exe", help="the built program")
    harness.add_launch_arguments(parser)
    parser.add_argument("--seed", type=int, default=int(
        os.environ.get("RANDOM_SEED", inputs.DEFAULT_SEED)))
    parser.add_argument("--count", type=int, default=int(
        os.environ.get("RANDOM_CASES", inputs.DEFAULT_COUNT)))
    args = parser.parse_args()
    target = harness.target_from(args, args.program)

    failed = random_results(args.program, target, args.seed, args.count)
    print("%d random input%s from seed %d"
          % (args.count, "" if args.count == 1 else "s", args.seed))
    print("%d passed, %d failed" % (args.count - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
