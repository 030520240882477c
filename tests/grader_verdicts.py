#!/usr/bin/env python3
"""Checks how grader/check holds a run to a limit of its table, and what
it says of one: a row added to the table without a way for the runner to
measure it is held by its resource alone, without ending the grader; a
signal that a limit sends is that limit's verdict only where what was
measured confirms it, so that a null pointer under a stack limit is a
crash and only a stack that grew to the limit ran out of stack; and a
limit the start program cannot set stops the run before the program
starts, saying it is the grader's.  The rows are added to the table by a
small driver that runs grader/check with them, in the sandbox where it
can be made and without it.  BIN is the folder of the built programs.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from hand_in import report, sandbox_works

TESTS = os.path.dirname(os.path.abspath(__file__))
GRADER = os.path.join(os.path.dirname(TESTS), "grader")

# grader/check with ROW (argv[2], a Limit(...) expression) added first to
# the table of limits before any module takes it from there.
DRIVER = """
import os, sys, types
grader, row = sys.argv[1], sys.argv[2]
sys.path.insert(0, grader)
path = os.path.join(grader, "limits.py")
with open(path) as f:
    text = f.read()
head = "LIMITS = (\\n"
assert head in text
module = types.ModuleType("limits")
module.__file__ = path
exec(compile(text.replace(head, head + "    " + row + ",\\n", 1), path,
             "exec"), module.__dict__)
sys.modules["limits"] = module
import cli
sys.exit(cli.main(sys.argv[3:]))
"""

# A limit the runner has no past_locks or reached_locks for.
UNMEASURED = ('Limit("locks", "--locks", 32, 1, "held more than {n} file '
              'locks", rlimit="RLIMIT_LOCKS")')
# The stack, whose signal is SIGSEGV, as a fault of the program's is too.
STACK = ('Limit("stack", "--stack", 8, MIB, "ran out of its {size} of '
         'stack", metavar="MIB", rlimit="RLIMIT_STACK", signal="SIGSEGV")')

# Programs that end by SIGSEGV: at once, reading through a null pointer,
# or once their stack has grown to its limit.
FAULTS = r"""
#include <stdio.h>
#include <string.h>
static int deeper(int depth)
{
	volatile char frame[1024];
	memset((char *)frame, depth, sizeof frame);
	return deeper(depth + 1) + frame[depth % sizeof frame];
}
int main(void)
{
#ifdef NULL_POINTER
	volatile int *none = NULL;
	return *none;
#else
	return deeper(0);
#endif
}
"""


def grade(root, argv, row=None):
    """grader/check ARGV, in a folder of ROOT, with ROW added to the table
    where one is given: (its output, its exit status)."""
    words = ([sys.executable, "-c", DRIVER, GRADER, row] if row else
             [os.path.join(GRADER, "check")])
    folder = tempfile.mkdtemp(dir=root)
    proc = subprocess.run(words + argv, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300)
    return proc.stdout.decode("utf-8", "replace"), proc.returncode


def expect(graded, status, wanted, unwanted=()):
    output, got = graded
    problems = []
    if got != status:
        problems.append("exit status %d, expected %d" % (got, status))
    for text in wanted:
        if not re.search(text, output, re.M):
            problems.append("no line of the output matches %r" % text)
    for text in unwanted:
        if re.search(text, output, re.M):
            problems.append("the output shows %r" % text)
    if problems:
        problems.append("the output:\n" + output)
    return problems


def build_faults(root):
    """The two faulty programs, built without the sanitizers, which would
    catch the fault before the kernel ends them."""
    source = os.path.join(root, "faults.c")
    with open(source, "w") as f:
        f.write(FAULTS)
    made = {}
    for name, extra in (("null", ["-DNULL_POINTER"]), ("deep", [])):
        made[name] = os.path.join(root, name)
        subprocess.run(["cc", "-O0", "-o", made[name], source] + extra,
                       check=True)
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("bin", help="the folder of the built programs")
    bin_dir = os.path.abspath(parser.parse_args().bin)
    right = os.path.join(bin_dir, "element_show")
    modes = [("sandboxed", [])] if sandbox_works() else []
    modes.append(("--no-sandbox", ["--no-sandbox"]))
    root = tempfile.mkdtemp(prefix="grader-limits-")
    results = []
    try:
        faults = build_faults(root)
        # Whatever the mode, the same words: (what, row, program, options,
        # exit status, lines wanted, lines not wanted).
        cases = [
            ("a row the runner cannot measure holds, and the grader goes on",
             UNMEASURED, right, [], 0,
             [r"^ok   element_show: .* 10 of 10 points$"],
             [r"runner failed", r"Traceback"]),
            ("a null pointer under a stack limit is a crash",
             STACK, faults["null"], [], 1,
             [r"^\s+ended by signal 11 \(SIGSEGV\), expected exit status 0$"],
             [r"of stack"]),
            ("a stack grown to its limit ran out of stack",
             STACK, faults["deep"], [], 1,
             [r"^\s+stopped: the program ran out of its 8 MiB of stack$"],
             [r"SIGSEGV"]),
            ("a stack limit of its own value",
             STACK, faults["deep"], ["--stack=2"], 1,
             [r"^\s+stopped: the program ran out of its 2 MiB of stack$"],
             [r"SIGSEGV"]),
            ("a limit the start program cannot set is the grader's failure",
             None, right, ["--open-files=4000000000"], 1,
             [r"^FAIL element_show: could not be started: the grader could "
              r"not set the run's RLIMIT_NOFILE \(Operation not permitted\)"],
             [r"^ok "]),
        ]
        for how, mode in modes:
            for what, row, program, options, status, wanted, unwanted \
                    in cases:
                graded = grade(root, mode + options
                               + ["element_show", program], row)
                results.append(("%s (%s)" % (what, how),
                                expect(graded, status, wanted, unwanted)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(results)


if __name__ == "__main__":
    sys.exit(main())
