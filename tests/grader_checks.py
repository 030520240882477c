#!/usr/bin/env python3
"""Checks grader/check as a teacher uses it: run as a command from another
folder, on right and wrong programs (one program's executable given as
another's), on sources, on a student's folder and on a class, and each
rerun command run exactly as a failure report prints it.  BIN is the folder
of the built programs.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import harness
import grading
from inputs import DEFAULT_SEED
from programs import PROGRAMS

CHECK = os.path.join(harness.GRADER, "check")
# Given to every grader/check command when the programs use libc++.
OPTIONS = []


def checks(program):
    """How many cases of the table a report counts: those of the plan but
    the prompt checks and the random inputs."""
    return sum(kind == "case"
               for _, kind, _ in grading.planned(program, 0, 0, False))


def run(words, folder):
    """Runs a command the way a shell would; returns (output, status)."""
    if words[0] == CHECK:
        words = words[:1] + OPTIONS + words[1:]
    proc = subprocess.run(words, cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=120)
    return proc.stdout.decode("utf-8", "replace"), proc.returncode


def expect(output, status, want_status, wanted, unwanted=()):
    """Problems when the status differs, a wanted text is not shown or an
    unwanted one is."""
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
    for text in unwanted:
        if text in output:
            problems.append("the output shows %r" % text)
    if problems:
        problems.append("the output was:\n" + output)
    return problems


# Starts each run two seconds late, so that a check surely takes longer
# than the grader waits before it shows its progress.
SLOW_START = "#!/bin/sh\nsleep 2\nexec \"$@\"\n"


def at_terminal(words, folder):
    """Runs a command with its standard output on a pseudo-terminal, as a
    person at a terminal would; returns (what the terminal showed,
    status)."""
    import pty
    mine, theirs = pty.openpty()
    try:
        proc = subprocess.Popen(words, cwd=folder, stdin=subprocess.DEVNULL,
                                stdout=theirs, stderr=theirs)
        os.close(theirs)
        theirs = None
        shown = b""
        while True:
            try:
                data = os.read(mine, 65536)
            except OSError:
                break
            if not data:
                break
            shown += data
        status = proc.wait(timeout=120)
    finally:
        os.close(mine)
        if theirs is not None:
            os.close(theirs)
    return shown.decode("utf-8", "replace"), status


def make_folder(root, name, bin_dir, programs):
    """A student's folder: each name in it is a copy of the program named
    by the value, so a value other than the name makes a wrong program."""
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for file_name, program in programs.items():
        shutil.copy(os.path.join(bin_dir, program),
                    os.path.join(folder, file_name))
    return folder


def rerun_checks(root, exe):
    """Every failure ends with a command that reruns that one check; run
    the first one, for a case and for a random input, from elsewhere."""
    problems = []
    output, status = run([CHECK, "drop_lowest", exe("division_sales"),
                          "--count=2"], root)
    # The random inputs fail as the cases do, so their reports are looked
    # for where one is checked alone.
    alone, _ = run([CHECK, "drop_lowest", exe("division_sales"), "--case",
                    "random input %d" % DEFAULT_SEED], root)
    commands = re.findall(r"to run this check again:\n +(.*)",
                          output + alone)
    cases = [c for c in commands if "random input" not in c]
    randoms = [c for c in commands if "random input" in c]
    if not cases or not randoms:
        return ["no rerun command for a case and for a random input:\n"
                + output]
    elsewhere = os.path.join(root, "elsewhere")
    os.mkdir(elsewhere)
    for command in (cases[0], randoms[0]):
        name = re.search(r"--case '?([^']*)'?$", command).group(1)
        output, status = run(["sh", "-c", command], elsewhere)
        problems += expect(output, status, 1, [
            "FAIL %s\n" % name,
            re.compile(r"^FAIL drop_lowest: 1 of 1 (case|random input) "
                       r"failed", re.M)])
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("bin", help="the folder of the built programs")
    parser.add_argument("--libcxx", action="store_true",
                        help="the programs are built on LLVM's libc++")
    args = parser.parse_args()
    bin_dir = os.path.abspath(args.bin)
    OPTIONS.extend(["--libcxx"] * args.libcxx)
    everything = len(PROGRAMS)
    drop_lowest = checks("drop_lowest")

    def exe(name):
        return os.path.join(bin_dir, name)

    results = []
    with tempfile.TemporaryDirectory(prefix="grader-checks-") as root:
        table = [
            ("the right program passes",
             [CHECK, "drop_lowest", exe("drop_lowest"), "--count=5"], 0,
             ["ok   four scores on one line\n",
              "ok   drop_lowest: %d cases passed, 2 prompt checks passed, "
              "5 random inputs passed; 10 of 10 points\n" % drop_lowest]),
            ("a wrong program fails, showing its input and the first "
             "differing line",
             [CHECK, "drop_lowest", exe("flat_rate_pay"), "--count=5"], 1,
             ["FAIL four scores on one line\n", "standard input:\n"
              "        | 70\u00b771\u00b772\u00b774\\n\n",
              "standard output differs at line 1, column 8, marked >",
              "      > | Enter\u00b7test\u00b7score",
              "      > | Enter\u00b7the\u00b7hours",
              "FAIL drop_lowest: %d of %d cases failed, 2 of 2 prompt checks "
              "failed, 5 of 5 random inputs failed; 0 of 10 points"
              % (drop_lowest, drop_lowest)]),
            ("a failing case shows numbers.txt",
             [CHECK, "file_numbers", exe("element_show"), "--count=0"], 1,
             ["numbers.txt:\n        | 12\u00b77\\n\n"]),
            ("a failing case shows numbers.txt when it is a folder",
             [CHECK, "file_numbers", exe("element_show"), "--case",
              "numbers.txt is a directory"], 1,
             ["numbers.txt: a folder, not a file"]),
            # All of these fail the same way: one is shown, the others
            # are counted and named.
            ("a fault seen in many checks is shown once",
             [CHECK, "file_numbers", exe("element_show"), "--count=0"], 1,
             [re.compile(r"^FAIL .*\n  \(the first of \d+ cases that "
                         r"failed the same way: its title names this check "
                         r"only, not what they share; the others: ", re.M)],
             ["FAIL a named pipe is waited for"]),
            # Each limit's option gives that limit to every run, and the
            # last line names it.
            ("the limits' options set the limits",
             [CHECK, "pin_compare", exe("pin_compare"), "--memory", "100",
              "--processes", "10", "--disk", "5", "--open-files", "30",
              "--cpu-time", "2"], 0,
             [re.compile(r"^runs are .*: 100 MiB of memory, 10 processes, "
                         r"5 MiB of files", re.M)]),
            ("a program that is not there is named",
             [CHECK, "pin_compare", "no/such/program"], 2,
             ["check: no program at no/such/program"]),
            ("a wrong option value is refused before any run",
             [CHECK, "pin_compare", exe("pin_compare"), "--timeout", "0"], 2,
             ["argument --timeout: must be a finite number above 0: '0'"]),
            ("a file that cannot be written is named before any run",
             [CHECK, "pin_compare", exe("pin_compare"), "--csv",
              "no/such/folder/marks.csv"], 2,
             ["check: --csv no/such/folder/marks.csv: cannot write a file "
              "there"]),
            ("an unknown check lists the checks there are",
             [CHECK, "pin_compare", exe("pin_compare"), "--case", "nope"], 2,
             ["no check named 'nope'; the checks of pin_compare are: "
              "all three comparisons succeed"]),
        ]
        for name, words, status, wanted, *unwanted in table:
            results.append((name, expect(*run(words, root), status, wanted,
                                         *unwanted)))

        results.append(("each rerun command runs as printed",
                        rerun_checks(root, exe)))

        folder = make_folder(root, "student", bin_dir, {
            "flat_rate_pay": "flat_rate_pay", "drop_lowest": "division_sales",
            "table_show.exe": "table_show"})
        output, status = run([CHECK, folder, "--count=5"], root)
        results.append(("a folder: found, wrong and missing programs", expect(
            output, status, 1, [
                "ok   flat_rate_pay: %d cases passed, 2 prompt checks passed, "
                "5 random inputs passed" % checks("flat_rate_pay"),
                re.compile(r"^FAIL drop_lowest: (\d+) of \1 cases failed, "
                           r"2 of 2 prompt checks failed, 5 of 5 random "
                           r"inputs failed; 0 of 10 points$",
                           re.M),
                "ok   table_show: 1 case passed; 10 of 10 points",
                "missing parallel_pay: no parallel_pay, parallel_pay.exe or "
                "parallel_pay.cpp in ",
                "2 passed, 1 failed, %d missing; 20 of %d points"
                % (everything - 3, 10 * everything)])))
        output, status = run([CHECK, folder, "--count=0", "--program",
                              "flat_rate_pay", "--program", "table_show"],
                             root)
        results.append(("named programs only: the others are not missing",
                        expect(output, status, 0,
                               ["2 passed, 0 failed, 0 missing"])))

        empty = os.path.join(root, "empty")
        os.mkdir(empty)
        output, status = run([CHECK, empty], root)
        results.append(("an empty folder fails", expect(
            output, status, 1, ["0 passed, 0 failed, %d missing"
                                % everything])))

        # Sources as students hand them in, in a folder below the student's
        # (like this project's own layout); array_show takes showValues
        # from array_passing/common/.
        sources = os.path.join(root, "sources", "week 3")
        os.makedirs(sources)
        for path in ("test_scores/drop_lowest/drop_lowest.cpp",
                     "array_passing/array_show/array_show.cpp"):
            shutil.copy(os.path.join(harness.TOP, path), sources)
        output, status = run([CHECK, os.path.dirname(sources), "--count=5",
                              "--program", "drop_lowest", "--program",
                              "array_show"], root)
        results.append(("sources are built and checked", expect(
            output, status, 0, [
                "ok   drop_lowest: %d cases passed, 2 prompt checks passed, 15 "
                "routine checks passed, 5 random inputs passed" % drop_lowest,
                "ok   array_show: 1 case passed, 5 routine checks passed"])))

        # A source given by a path relative to where the grader runs: its
        # feedback names it as given, letter for letter.
        here = os.path.join(root, "relative")
        os.mkdir(here)
        with open(os.path.join(harness.TOP, "pin_check", "pin_compare",
                               "pin_compare.cpp")) as f:
            past_end = f.read().replace("index < size", "index <= size")
        with open(os.path.join(here, "pin_compare.cpp"), "w") as f:
            f.write(past_end)
        output, status = run([CHECK, "pin_compare", "pin_compare.cpp",
                              "--feedback", "out"], here)
        try:
            with open(os.path.join(here, "out", "relative.txt"),
                      encoding="utf-8") as f:
                written = f.read()
        except OSError as error:
            written = "no feedback: %s" % error
        results.append(("feedback on a source given by a relative path",
                        expect(written, status, 1, [
                            "    grader/check pin_compare pin_compare.cpp "
                            "--case 'testPIN(pin1, pin1, 7)'\n"],
                            ["your folder"])))

        # What else students hand in: a Windows .exe beside the source (the
        # source is what can be checked here), showValues of their own in
        # this project's layout, or defined in the one file.
        layout = os.path.join(root, "layout")
        common = os.path.join(layout, "array_passing", "common")
        shown = os.path.join(layout, "array_passing", "array_show")
        for folder in (common, shown):
            os.makedirs(folder)
        shutil.copy(os.path.join(harness.TOP, "array_passing", "array_show",
                                 "array_show.cpp"), shown)
        with open(os.path.join(shown, "array_show.exe"), "wb") as f:
            f.write(b"MZ\x90\x00 a Windows program")
        with open(os.path.join(common, "show_values.h"), "w") as f:
            f.write("void showValues(int values[], int size);\n")
        with open(os.path.join(common, "show_values.cpp"), "w") as f:
            f.write('#include <iostream>\n#include "show_values.h"\n'
                    "void showValues(int values[], int size)\n{\n"
                    "    for (int i = 0; i < size; i++)\n"
                    '        std::cout << values[i] << ",";\n'
                    "    std::cout << std::endl;\n}\n")
        with open(os.path.join(layout, "array_double.cpp"), "w") as f:
            f.write("#include <iostream>\n"
                    "void showValues(int values[], int size)\n{\n"
                    "    for (int i = 0; i < size; i++)\n"
                    '        std::cout << values[i] << " ";\n'
                    "    std::cout << std::endl;\n}\n"
                    "void doubleArray(int values[], int size)\n{\n"
                    "    for (int i = 0; i < size; i++)\n"
                    "        values[i] *= 2;\n}\n"
                    "int main()\n{\n"
                    "    int values[7] = {1, 2, 3, 4, 5, 6, 7};\n"
                    '    std::cout << "The arrays values are:\\n";\n'
                    "    showValues(values, 7);\n"
                    "    doubleArray(values, 7);\n"
                    '    std::cout << "After calling doubleArray the values '
                    'are:\\n";\n    showValues(values, 7);\n}\n')
        # The Windows .exe given alone, as PROGRAM PATH: said, not run.
        output, status = run([CHECK, "array_show", os.path.join(
            shown, "array_show.exe")], root)
        results.append(("a Windows .exe given alone is said to be one",
                        expect(output, status, 1, [
                            "FAIL array_show: could not be started: %s is "
                            "a Windows program, which cannot run here (hand "
                            "in the .cpp file); 0 of 10 points"
                            % os.path.join(shown, "array_show.exe")])))
        output, status = run([CHECK, layout, "--program", "array_show",
                              "--program", "array_double", "--program",
                              "array_double"], root)
        results.append(("a student's own showValues, and the source beside "
                        "a Windows .exe", expect(output, status, 1, [
                            "--- array_show: %s" % os.path.join(
                                shown, "array_show.cpp"),
                            "      > | 5,10,15,20,25,30,35,40,\\n",
                            "ok   array_double: 1 case passed, 5 routine "
                            "checks passed",
                            "1 passed, 1 failed, 0 missing"])))

        # A check that takes a while says how far it is, at a terminal
        # only, and the line is gone before the report goes on.
        slow = os.path.join(root, "slow-start")
        with open(slow, "w") as f:
            f.write(SLOW_START)
        os.chmod(slow, 0o755)
        words = [CHECK] + OPTIONS + ["pin_compare", exe("pin_compare"),
                                     "--no-sandbox", "--launcher=" + slow]
        shown, status = at_terminal(words, root)
        results.append(("at a terminal a long check shows its progress",
                        expect(shown, status, 0, [
                            "\r\033[Kchecking pin_compare: 1 of 1 checks "
                            "done\r\033[K--- pin_compare: ",
                            "\r\nok   all three comparisons succeed\r\n"])))
        output, status = run(words, root)
        results.append(("in a pipe a long check shows no progress",
                        expect(output, status, 0, [
                            "ok   all three comparisons succeed\n"],
                            unwanted=["checking pin_compare", "\r"])))

        klass = os.path.join(root, "class 2024")
        make_folder(klass, "ann", bin_dir, {"pin_compare": "pin_compare"})
        make_folder(klass, "bob", bin_dir, {"pin_compare": "table_show"})
        output, status = run([CHECK, klass, "--program", "pin_compare"],
                             root)
        # The newest copy, bob's, is checked, and ann's named.
        results.append(("a class checked as one folder says to use --class",
                        expect(output, status, 1, [
                            "note: 2 folders in %s hold programs of their "
                            "own" % klass, "use --class '%s'" % klass,
                            "also found, not checked: %s (older)" %
                            os.path.join(klass, "ann", "pin_compare")])))
        output, status = run([CHECK, "--class", klass, "--program",
                              "pin_compare"], root)
        results.append(("a class: a line per student, then the totals",
                        expect(output, status, 1, [
                            "ann: 10 of 10 points; 1 passed\n",
                            "bob: 0 of 10 points; failed: pin_compare\n",
                            "pin_compare: 1 failed, 1 passed\n",
                            "1 of 2 students passed every program"],
                            unwanted=["FAIL all three"])))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
