"""What the suite's scripts share: the grader's modules, made importable,
and the options that say how to start a built program.

The case tables, the model and the code that runs a program and compares
what it printed all live in grader/, so the suite checks the programs with
exactly what a teacher's grader/check uses.  The suite runs its own
programs without the sandbox.
"""

import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRADER = os.path.join(TOP, "grader")
sys.path.insert(0, GRADER)
sys.dont_write_bytecode = True

import grading  # noqa: E402
import options  # noqa: E402
import rerun  # noqa: E402
from programs import FOLDERS, KEYBOARD, PROGRAMS, READING  # noqa: E402,F401

# The programs' lists, which the suite's scripts take from here.
__all__ = ["FOLDERS", "KEYBOARD", "PROGRAMS", "READING"]


def add_launch_arguments(parser):
    """The options that say how to start a program and what it writes."""
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word to put before the program (repeatable)")
    parser.add_argument("--crlf", action="store_true",
                        help="expect CR LF line ends on standard output")
    parser.add_argument("--libcxx", action="store_true",
                        help="the program is built on LLVM's libc++: "
                        "expect its reading of a double")
    parser.add_argument("--timeout", type=float, default=10.0)
    # Seen here: about one start in 4000 under wine ends at once with status
    # 1 and no output, whichever the program.  No case expects that of the
    # programs themselves, which always say why they fail.
    parser.add_argument("--retries", type=int, default=0,
                        help="rerun a run that exits 1 and prints nothing")


def target_from(args, program):
    """The program the arguments name; stops with a message when the file
    is not there or cannot be run."""
    name = os.path.basename(sys.argv[0])
    if not os.path.isfile(args.exe):
        sys.exit("%s: no program at %s" % (name, args.exe))
    if not args.launcher and not os.access(args.exe, os.X_OK):
        sys.exit("%s: %s is not executable (chmod +x %s)"
                 % (name, args.exe, args.exe))
    # The command grader/check would give for this program, as the suite
    # runs it: without the sandbox.
    words = [program, args.exe, "--no-sandbox"] + [
        "--launcher=" + w for w in args.launcher]
    words += ["--crlf"] * args.crlf + ["--libcxx"] * args.libcxx
    again = rerun.command(options.settings(options.parser().parse_args(
        words)), program, args.exe, rerun.Places())
    return grading.Target(args.exe, args.launcher, args.crlf, args.timeout,
                          retries=args.retries, libcxx=args.libcxx,
                          again=again)


def print_failure(name, problems):
    print("FAIL %s" % name)
    for problem in problems:
        print("  " + problem.rstrip("\n").replace("\n", "\n  "))


def report(results):
    """Prints each result and a closing count; returns the exit status."""
    failed = 0
    for name, problems in results:
        if problems:
            failed += 1
            print_failure(name, problems)
        else:
            print("ok   %s" % name)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0
