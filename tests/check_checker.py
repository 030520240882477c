#!/usr/bin/env python3
"""Checks the checkers as a teacher uses them: run as commands from another
folder, on the right program and on a wrong one (one program's executable
given as another's), on a whole folder, and a random mismatch replayed by
the exact command it prints.  BIN is the folder of the built programs.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

TESTS = os.path.dirname(os.path.abspath(__file__))


def run(words, folder):
    """Runs a checker the way a shell would; returns (output, status)."""
    proc = subprocess.run(words, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=120)
    return proc.stdout.decode("utf-8", "replace"), proc.returncode


def expect(output, status, want_status, wanted):
    """Problems when the status differs or a wanted text is not shown."""
    problems = []
    if status != want_status:
        problems.append("exit status %d, expected %d" % (status, want_status))
    for text in wanted:
        if isinstance(text, re.Pattern):
            if not text.search(output):
                problems.append("no line of the output matches %r"
                                % text.pattern)
        elif text not in output:
            problems.append("the output lacks %r" % text)
    if problems:
        problems.append("the output was:\n" + output)
    return problems


def make_folder(root, bin_dir, names):
    """A folder of programs: each name in it is a copy of the program named
    by the value, so a value other than the name makes a wrong program."""
    folder = os.path.join(root, "programs")
    os.mkdir(folder)
    for name, program in names.items():
        shutil.copy(os.path.join(bin_dir, program), os.path.join(folder, name))
    return folder


def replay_checks(bin_dir, root):
    """A random mismatch prints a replay command; run it as printed."""
    words = [os.path.join(TESTS, "check_random.py"), "parallel_pay",
             os.path.join(bin_dir, "flat_rate_pay"), "--count=2"]
    output, status = run(words, root)
    problems = expect(output, status, 1, ["standard input:", "replay: "])
    replay = re.search(r"replay: (.*)", output)
    if problems or not replay:
        return problems or ["no replay command shown:\n" + output]
    seed = re.search(r"--seed=(\d+)", replay.group(1)).group(1)
    elsewhere = os.path.join(root, "elsewhere")
    os.mkdir(elsewhere)
    output, status = run(["sh", "-c", replay.group(1)], elsewhere)
    return expect(output, status, 1, [
        "FAIL random input from seed %s" % seed,
        "1 random input from seed %s" % seed, "0 passed, 1 failed"])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("bin", help="the folder of the built programs")
    bin_dir = os.path.abspath(parser.parse_args().bin)
    cases = os.path.join(TESTS, "check_cases.py")
    folder_check = os.path.join(TESTS, "check_folder.py")
    exe = lambda name: os.path.join(bin_dir, name)  # noqa: E731

    results = []
    with tempfile.TemporaryDirectory(prefix="checker-") as root:
        table = [
            ("the right program passes",
             [cases, "drop_lowest", exe("drop_lowest")], 0,
             ["ok   four scores on one line", " passed, 0 failed"]),
            ("a wrong program fails, showing its input and the first "
             "differing line",
             [cases, "drop_lowest", exe("flat_rate_pay")], 1,
             ["FAIL four scores on one line", "standard input:\n"
              "        | 70\u00b771\u00b772\u00b774\\n\n",
              "standard output differs at line 1, marked >",
              "      > | Enter\u00b7test\u00b7score",
              "      > | Enter\u00b7the\u00b7hours", "0 passed, "]),
            ("a failing case shows numbers.txt",
             [cases, "file_numbers", exe("element_show")], 1,
             ["numbers.txt:\n        | 12\u00b77\\n\n",
              "numbers.txt: a folder, not a file"]),
            ("a program that is not there is named",
             [cases, "pin_compare", "no/such/program"], 1,
             ["no program at no/such/program"]),
        ]
        for name, words, status, wanted in table:
            results.append((name, expect(*run(words, root), status, wanted)))

        results.append(("a replay command runs as printed",
                        replay_checks(bin_dir, root)))

        folder = make_folder(root, bin_dir, {
            "flat_rate_pay": "flat_rate_pay", "drop_lowest": "division_sales",
            "table_show.exe": "table_show"})
        output, status = run([folder_check, folder, "--count=5"], root)
        results.append(("a folder: found, wrong and missing programs", expect(
            output, status, 1, [
                re.compile(r"^ok   flat_rate_pay: \d+ cases passed, "
                           r"5 random inputs passed$", re.M),
                re.compile(r"^FAIL drop_lowest: (\d+) of \1 cases failed, "
                           r"5 of 5 random inputs failed$", re.M),
                "ok   table_show: 1 case passed",
                "missing parallel_pay: no parallel_pay or parallel_pay.exe",
                "2 passed, 1 failed, 7 missing"])))
        os.remove(os.path.join(folder, "drop_lowest"))
        output, status = run([folder_check, folder, "--count=0"], root)
        results.append(("a folder of right programs passes", expect(
            output, status, 0, ["2 passed, 0 failed, 8 missing"])))
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        output, status = run([folder_check, folder], root)
        results.append(("an empty folder fails", expect(
            output, status, 1, ["0 passed, 0 failed, 10 missing"])))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
