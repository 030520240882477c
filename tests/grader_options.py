#!/usr/bin/env python3
"""Checks that grader/check's --budget, --random-visibility and --seed
each do what they say with a value of their own: a small budget skips the
checks it has no time for and says so, a large one skips none; the
visibility given is that of the random inputs' test in Gradescope's
results.json, the table's test staying visible; one seed gives the same
random inputs twice, and input number N is the same whichever seed its
run started from, while another seed gives other inputs.

The inputs are read from results.json, where each failed random input is
shown with its standard input; a handed-in program that prints nothing
fails every one.  BIN is the folder of the built programs; --libcxx
says they are built on LLVM's libc++.

  python3 tests/grader_options.py BIN [--libcxx] [WORD ...]
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TESTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TESTS)

import harness  # noqa: E402

CHECK = os.path.join(os.path.dirname(TESTS), "grader", "check")
PROGRAM = "drop_lowest"
SILENT = "#!/bin/sh\nexit 0\n"
# What the grader is told of the built programs.
BUILT = []


def run(root, words, exe=None):
    """Runs grader/check on drop_lowest (the built one, or a program that
    prints nothing) in a fresh folder, writing results.json there;
    returns (report, exit status, results.json or None)."""
    folder = tempfile.mkdtemp(dir=root)
    path = os.path.join(folder, PROGRAM)
    if exe is None:
        with open(path, "w") as f:
            f.write(SILENT)
        os.chmod(path, 0o755)
    else:
        shutil.copy(exe, path)
        words = words + BUILT
    results = os.path.join(folder, "results.json")
    done = subprocess.run([CHECK, PROGRAM, path, "--gradescope", results]
                          + words, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=600, cwd=folder)
    report = done.stdout.decode("utf-8", "replace")
    try:
        with open(results, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        data = None
    return report, done.returncode, data


def said(report, status, want_status, says=(), never=()):
    """What is wrong with a report: its exit status, a pattern it does not
    match, a pattern it matches; the report itself when anything is."""
    problems = []
    if status != want_status:
        problems.append("exit status %d, expected %d" % (status, want_status))
    problems += ["nothing in the report matches /%s/" % p for p in says
                 if not re.search(p, report, re.M)]
    problems += ["the report matches /%s/" % p for p in never
                 if re.search(p, report, re.M)]
    if problems:
        problems.append("the report:\n" + "\n".join(
            "  " + line for line in report.splitlines()[:40]))
    return problems


def small_budget(root, exe):
    # One run at a time, so that the first run alone outlasts the budget:
    # the checks after it are skipped, however fast the machine.
    report, status, _ = run(root, ["--budget=0.001", "-j1", "--count=5"],
                            exe)
    return said(report, status, 1, [
        r"^note: \d+ of 24 checks skipped: the CPU time budget of 0\.001 s "
        r"was used up$",
        r"^FAIL drop_lowest: .*; \d+ other checks skipped; [0-9.]+ of 10 "
        r"points$"])


def large_budget(root, exe):
    report, status, _ = run(root, ["--budget=900", "-j1", "--count=5"], exe)
    return said(report, status, 0, [
        r"^ok   drop_lowest: 17 cases passed, 2 prompt checks passed, 5 "
        r"random inputs passed; 10 of 10 points$"], [r"skipped", r"budget"])


def visibility(value):
    def check(root, exe):
        words = ["--count=2"] + (
            ["--random-visibility=" + value] if value else [])
        report, status, data = run(root, words, exe)
        if data is None:
            return ["no results.json"] + said(report, status, -1)
        seen = {t["name"]: t["visibility"] for t in data["tests"]}
        want = {PROGRAM: "visible", PROGRAM + ": random inputs":
                value or "after_due_date"}
        if seen != want:
            return ["the tests' visibility is %r, expected %r"
                    % (seen, want)]
        return said(report, status, 0)
    return check


def inputs(root, seed, count):
    """{name: standard input as results.json shows it} of the random
    inputs of one run, and the problems of that run."""
    report, status, data = run(root, ["--seed=%d" % seed,
                                      "--count=%d" % count])
    problems = said(report, status, 1, [
        r"^FAIL drop_lowest: 17 of 17 cases failed, 2 of 2 prompt checks "
        r"failed, %d of %d random inputs? failed; 0 of 10 points$"
        % (count, count)])
    if data is None:
        return {}, problems + ["no results.json"]
    text = "".join(t["output"] for t in data["tests"]
                   if t["name"] == PROGRAM + ": random inputs")
    found = dict(re.findall(r"^FAIL (random input \d+)\n  standard input:\n"
                            r"((?:        \|.*\n)+)", text, re.M))
    return found, problems


def seeds(root, exe):
    first, problems = inputs(root, 5, 2)
    again, more = inputs(root, 5, 2)
    other, most = inputs(root, 6, 1)
    problems += more + most
    names = sorted(first)
    if names != ["random input 5", "random input 6"]:
        problems.append("--seed=5 --count=2 ran %r" % names)
    if sorted(other) != ["random input 6"]:
        problems.append("--seed=6 --count=1 ran %r" % sorted(other))
    if problems:
        return problems
    if again != first:
        problems.append("--seed=5 gave other inputs the second time:\n%s\n"
                        "then:\n%s" % (first, again))
    if other["random input 6"] != first["random input 6"]:
        problems.append("random input 6 from --seed=6 is not random input 6 "
                        "from --seed=5:\n%s\nand:\n%s"
                        % (other["random input 6"], first["random input 6"]))
    if first["random input 5"] == first["random input 6"]:
        problems.append("random inputs 5 and 6 are the same:\n"
                        + first["random input 5"])
    return problems


TABLE = [
    ("--budget=0.001 skips the checks past it and says so", small_budget),
    ("--budget=900 skips nothing", large_budget),
    ("--random-visibility=hidden hides the random inputs' test",
     visibility("hidden")),
    ("--random-visibility=visible shows it at once", visibility("visible")),
    ("without --random-visibility it shows after the due date",
     visibility(None)),
    ("--seed: the same inputs for the same seed, input N for any seed, "
     "other inputs for another", seeds),
]


def main():
    if len(sys.argv) < 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: grader_options.py BIN [--libcxx] [WORD ...] (BIN: "
                 "the folder of the built programs)")
    words = sys.argv[2:]
    if "--libcxx" in words:
        words.remove("--libcxx")
        BUILT.append("--libcxx")
    exe = os.path.join(os.path.abspath(sys.argv[1]), PROGRAM)
    # Words given pick the cases whose names hold them.
    table = [case for case in TABLE
             if all(word in case[0] for word in words)]
    root = tempfile.mkdtemp(prefix="grader-options-")
    try:
        with ThreadPoolExecutor(max_workers=2) as pool:
            found = list(pool.map(lambda case: case[1](root, exe), table))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return harness.report([(name, problems) for (name, _), problems
                           in zip(table, found)])


if __name__ == "__main__":
    sys.exit(main())
