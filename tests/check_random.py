#!/usr/bin/env python3
"""Compares EXE with the model of PROGRAM on random inputs of tricky pieces.

EXE may be any program that should behave like PROGRAM, a student's own
included.  Input number k of a run is made from the seed SEED + k alone, so
a mismatch can be replayed by itself with --seed SEED+k --count 1.  The
number of inputs comes from --count, or else from RANDOM_CASES in the
environment.
"""

import argparse
import os
import random
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import model  # noqa: E402
from cases.file_numbers import FILE_ERROR  # noqa: E402

DEFAULT_COUNT = 300
DEFAULT_SEED = 20261216

# The programs that read input: only for them do inputs make a difference.
RANDOM_PROGRAMS = sorted(model.STDIN_PROGRAMS) + ["file_numbers"]

# Values that read as they should.
PLAIN = [b"0", b"1", b"7", b"38", b"40", b"-10", b"+5", b"12.50", b"15.25",
         b"99.99", b"0.5", b".5", b"-.25", b"5.", b"1e2", b"2.5E-1", b"1e+3",
         b"007", b"-0", b"-0.0", b"10.125", b"2.675", b"0.125", b"1e308",
         b"-1e308", b"1.7976931348623157e308", b"4.9e-324", b"1e-400",
         b"2147483647", b"-2147483648"]
# Values at or past an edge, and text that is no number at all.
TRICKY = [b"2147483648", b"-2147483649", b"99999999999999999999", b"1e",
          b"1e+", b"1E-", b".e5", b".", b"+", b"-", b"+-1", b"1.2.3",
          b"1e5.5", b"5-3", b"12abc", b"40.5", b"0x10", b"inf", b"-inf",
          b"nan", b"abc", b"x", b"$", b"1,5", b"1e400", b"-1.8e308",
          b"-1.7976931348623159e308", b"\x00", b"\xff", b"\xe9t\xe9", b"\x7f"]
SPACES = [b" ", b"  ", b"\t", b"\n", b"\r\n", b"\v", b"\f", b"\r", b" \n "]


def make_input(rng):
    """A random input: mostly good values, now and then a tricky piece."""
    # Some inputs are all good values, so that every read of a program is
    # reached; others fail early and often.
    tricky = rng.choice([0.0, 0.04, 0.1, 0.3])
    pieces = []
    for _ in range(rng.randint(0, 20)):
        pool = TRICKY if rng.random() < tricky else PLAIN
        pieces.append(rng.choice(pool))
        if rng.random() < tricky:
            pieces.append(rng.choice(PLAIN + TRICKY))  # glued on, no blank
        pieces.append(rng.choice(SPACES))
    if rng.random() < 0.3:
        pieces.insert(0, rng.choice(SPACES))
    return cut_short(rng, b"".join(pieces))


def make_file(rng):
    """Random contents of numbers.txt, sometimes past its hundred values."""
    if rng.random() < 0.05:
        return None
    if rng.random() < 0.2:
        count = rng.randint(95, 140)
        values = [str(rng.randint(-2 ** 31, 2 ** 31 - 1)).encode()
                  for _ in range(count)]
        pieces = [v + rng.choice(SPACES) for v in values]
    else:
        ints = [b"0", b"12", b"-3", b"+5", b"007", b"2147483647",
                b"-2147483648", b"100"]
        pieces = []
        for _ in range(rng.randint(0, 20)):
            pool = TRICKY if rng.random() < 0.1 else ints
            pieces.append(rng.choice(pool))
            pieces.append(rng.choice(SPACES))
    return cut_short(rng, b"".join(pieces))


def cut_short(rng, data):
    """Now and then ends the input early, even in the middle of a value."""
    if data and rng.random() < 0.3:
        return data[:rng.randint(0, len(data))]
    return data


def compare(target, program, rng):
    """Runs one random input; returns the differences found."""
    if program == "file_numbers":
        content = make_file(rng)
        files = {} if content is None else {"numbers.txt": content}
        out, status = model.file_numbers(content)
        case = harness.Case("", stdout=out, files=files, status=status,
                            stderr=FILE_ERROR if status else "")
        return harness.check(target, case)
    data = make_input(rng)
    case = harness.Case("", stdout=model.STDIN_PROGRAMS[program](data),
                        stdin=data)
    return harness.check(target, case)


def replay_command(program, target, seed):
    """The command that runs one random input alone, ready for a shell."""
    words = [os.path.abspath(__file__), program, os.path.abspath(target.exe)]
    words += ["--launcher=" + w for w in target.launcher]
    words += ["--crlf"] * target.crlf
    words += ["--retries=%d" % target.retries] * (target.retries > 0)
    words += ["--seed=%d" % seed, "--count=1"]
    return " ".join(shlex.quote(w) for w in words)


def random_results(program, target, seed, count, shown=10):
    """Compares target with the model on count inputs from seed on; prints
    the first `shown` mismatches in full and returns how many there were."""
    failed = 0
    for k in range(count):
        problems = compare(target, program, random.Random(seed + k))
        if problems:
            failed += 1
            if failed <= shown:
                replay = replay_command(program, target, seed + k)
                harness.print_failure("random input from seed %d" % (seed + k),
                                      ["replay: " + replay] + problems)
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("program", choices=RANDOM_PROGRAMS)
    harness.add_target_arguments(parser)
    parser.add_argument("--seed", type=int, default=int(
        os.environ.get("RANDOM_SEED", DEFAULT_SEED)))
    parser.add_argument("--count", type=int, default=int(
        os.environ.get("RANDOM_CASES", DEFAULT_COUNT)))
    args = parser.parse_args()
    target = harness.target_from(args)

    failed = random_results(args.program, target, args.seed, args.count)
    print("%d random input%s from seed %d"
          % (args.count, "" if args.count == 1 else "s", args.seed))
    print("%d passed, %d failed" % (args.count - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
