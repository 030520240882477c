#!/usr/bin/env python3
"""Checks that grader/check holds against hand-ins aimed at the grader
itself rather than at the sandbox: a program that swaps its numbers.txt
for a link or removes it, sources that are links to /dev/zero or a
terminal, a named pipe, a huge source, folders nested ten thousand deep, a
source that includes a classmate's file, a program that is a link to
another's, links among a class's folders, names that would forge a line
or a spreadsheet formula or are not UTF-8, a class run interrupted, and a
fault of the grader's in one student's folder.  Each runs in a scratch
folder of its own.  BIN is the folder of the built programs.
"""

import argparse
import base64
import csv
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from grader_safety import (BLANK, CHECK, HOSTILE, TYPED, Hand, grade,
                           report, run_checks, sandbox_works)

FORGED = "mallory: 10 of 10 points; 1 passed"
# Names a class's folders may have: one that would print a forged line,
# one that is not UTF-8, and ones a spreadsheet takes for formulas.
NAMES = [os.fsdecode(b"eve\n" + FORGED.encode()), os.fsdecode(b"bad\xff"),
         '=HYPERLINK("x")', "+1", "@SUM(A1)"]
UNTOUCHED = "nobody may write here\n"


def student(top, name, bin_dir, programs=("pin_compare",)):
    """A student's folder holding copies of built programs."""
    folder = os.path.join(top, name)
    os.makedirs(folder, exist_ok=True)
    for program in programs:
        shutil.copy(os.path.join(bin_dir, program), folder)
    return folder


def rows_of(path, *columns):
    """The CSV's rows as tuples of those columns; None when there is no
    CSV to read."""
    try:
        with open(path, newline="", encoding="utf-8") as f:
            return [tuple(row[c] for c in columns)
                    for row in csv.DictReader(f)]
    except (OSError, KeyError, UnicodeDecodeError):
        return None


def swapped(root, mode, bin_dir):
    """A file_numbers that puts a link in place of its named pipe, and
    removes its numbers.txt in every other case, graded first in a class:
    the file the link names keeps its bytes, and the next student is
    graded all the same."""
    hand = Hand(root, "swap")
    victim = os.path.join(hand.mark, "victim.txt")
    with open(victim, "w") as f:
        f.write(UNTOUCHED)
    amy = os.path.join(hand.student, "amy")
    os.mkdir(amy)
    with open(os.path.join(HOSTILE, "swapper.sh")) as f:
        script = f.read().replace("@VICTIM@", victim)
    with open(os.path.join(amy, "file_numbers"), "w") as f:
        f.write(script)
    os.chmod(os.path.join(amy, "file_numbers"), 0o755)
    student(hand.student, "bo", bin_dir, ["file_numbers"])
    table = os.path.join(hand.mark, "grades.csv")
    graded = grade(hand, ["--class", hand.student, "--program",
                          "file_numbers", "--count=0", "--csv=" + table]
                   + mode)
    problems = graded.expect(1, [
        re.compile(r"^amy: 0 of 10 points; failed: file_numbers$", re.M),
        re.compile(r"^bo: 10 of 10 points; 1 passed$", re.M)],
        seconds=60)
    with open(victim) as f:
        if f.read() != UNTOUCHED:
            problems.append("the grader wrote into the file the link names")
    students = rows_of(table, "student")
    if students != [("amy",), ("bo",)]:
        problems.append("the CSV's students are %r" % students)
    return graded.shown(problems)


def nested(top, depth):
    """Folders `depth` deep under top, made one at a time: their path is
    longer than any one call takes."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(depth):
            os.mkdir("d", dir_fd=fd)
            inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
    finally:
        os.close(fd)


def sources(root, mode):
    """A folder of sources the grader must not read, and folders nested ten
    thousand deep: each source is named and left out, the grader stays
    small and quick, nothing typed at the teacher's terminal is read, and a
    classmate's file cannot be included."""
    hand = Hand(root, "sources")
    folder = hand.student
    os.symlink("/dev/zero", os.path.join(folder, "drop_lowest.cpp"))
    os.symlink("/dev/tty", os.path.join(folder, "table_show.cpp"))
    os.mkfifo(os.path.join(folder, "element_show.cpp"))
    with open(os.path.join(folder, "array_show.cpp"), "wb") as f:
        f.truncate(200 << 20)
    alice = os.path.join(hand.mark, "alice")
    os.mkdir(alice)
    with open(os.path.join(alice, "pin_compare.cpp"), "w") as f:
        f.write("#include <iostream>\nint main() { std::cout << \"x\"; }\n")
    with open(os.path.join(folder, "pin_compare.cpp"), "w") as f:
        f.write('#include "../alice/pin_compare.cpp"\n')
    nested(folder, 10000)
    try:
        graded = grade(hand, [folder, "--count=0"] + mode + [
            "--program=" + p for p in ("drop_lowest", "table_show",
                                       "element_show", "array_show",
                                       "pin_compare")], terminal=True)
    finally:
        subprocess.run(["rm", "-rf", os.path.join(folder, "d")])
    screen = graded.output
    problems = graded.expect(1, seconds=60)
    for name, why in (("drop_lowest", "a link to a file outside the folder"),
                      ("table_show", "a link to a file outside the folder"),
                      ("element_show", "not a plain file"),
                      ("array_show", "larger than 1048576 bytes")):
        if "%s.cpp: %s, left out" % (name, why) not in screen:
            problems.append("%s.cpp is not said to be %s" % (name, why))
    if not re.search(r"^FAIL pin_compare: does not compile", screen, re.M):
        problems.append("pin_compare compiled a classmate's file in")
    if TYPED.replace(" ", BLANK) in screen or TYPED in screen.replace(
            "FAIL", ""):
        problems.append("the grader read what the teacher typed")
    if graded.peak_kb > 200 * 1024:
        problems.append("the grader's memory peaked at %d kB"
                        % graded.peak_kb)
    return graded.shown(problems)


def runaway(root, mode):
    """A program whose processes each start the next and end: none is left
    running once the grader is done."""
    hand = Hand(root, "runaway")
    path = hand.put("table_show", "runaway.sh")
    graded = grade(hand, ["table_show", path, "--timeout=5"] + mode)
    return graded.shown(graded.expect(1, ["> | running%saway\\n" % BLANK],
                                      seconds=30))


def warnings(root, mode):
    """A source whose warnings pass the cap on the compiler's output: the
    report says the compiler was stopped there."""
    hand = Hand(root, "warnings")
    path = os.path.join(hand.student, "pin_compare.cpp")
    with open(path, "w") as f:
        f.write("int main()\n{\n")
        f.writelines("    int unused%d = 0;\n" % k for k in range(20000))
        f.write("}\n")
    graded = grade(hand, ["pin_compare", path] + mode)
    return graded.shown(graded.expect(1, [
        "(the compiler was stopped: its standard error passed 1048576 "
        "bytes)", "FAIL pin_compare: does not compile"], seconds=60))


def names(root, mode, bin_dir):
    """A class whose folders' names would forge a line, are not UTF-8 or
    start a formula, two links among its folders (to a student and to /),
    and a student whose program is a link to another's: every name is
    shown escaped in the report, the CSV, the page and GitHub Classroom's
    result, no link is graded or walked, and a strict encoding of the
    report breaks nothing."""
    hand = Hand(root, "names")
    top = hand.student
    for name in ["ann"] + NAMES:
        student(top, name, bin_dir)
    os.symlink("ann", os.path.join(top, "ann-again"))
    os.symlink("/", os.path.join(top, "everything"))
    os.mkdir(os.path.join(top, "mal"))
    os.symlink("../ann/pin_compare", os.path.join(top, "mal", "pin_compare"))
    table = os.path.join(hand.mark, "grades.csv")
    page = os.path.join(hand.mark, "grades.html")
    github = os.path.join(hand.mark, "github_output")
    graded = grade(hand, ["--class", top, "--program", "pin_compare",
                          "--csv=" + table, "--html=" + page, "--details",
                          "--github-classroom"] + mode,
                   prefix=["env", "PYTHONIOENCODING=ascii:strict",
                           "GITHUB_OUTPUT=" + github])
    problems = graded.expect(0, [
        "eve\\n%s: 10 of 10 points; 1 passed" % FORGED,
        "=== eve\\n" + FORGED,
        "bad\\xff: 10 of 10 points",
        "not graded: ann-again is a link to the folder of ann",
        "not graded: everything is a link to /",
        "mal/pin_compare is a link to %s" % os.path.join(top, "ann",
                                                         "pin_compare"),
        re.compile(r"^mal: 0 of 10 points; could not be started: "
                   r"pin_compare$", re.M)], seconds=30)
    if re.search("^" + re.escape(FORGED), graded.output, re.M):
        problems.append("a folder's name printed a line of its own")
    rows = rows_of(table, "student")
    if rows is None:
        return graded.shown(problems + ["no CSV in UTF-8"])
    cells = sorted(row for row, in rows)
    wanted = sorted(["ann", "mal", "eve\\n" + FORGED, "bad\\xff",
                     "'=HYPERLINK(\"x\")", "'+1", "'@SUM(A1)"])
    if cells != wanted:
        problems.append("the CSV's students are %r, not %r" % (cells, wanted))
    try:
        with open(page, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        text = ""
    for shown in ("eve\\n" + FORGED, "bad\\xff", "=HYPERLINK(&quot;"):
        if '<th scope="row">%s' % shown not in text:
            problems.append("the page does not show %r" % shown)
    try:
        with open(github) as f:
            encoded = f.read().split("=", 1)[1]
        tests = json.loads(base64.b64decode(encoded))["tests"]
    except (OSError, IndexError, ValueError):
        tests = []
    if not any(t["name"] == "bad\\xff: pin_compare" for t in tests):
        problems.append("GitHub Classroom's test names are %r"
                        % [t["name"] for t in tests])
    return graded.shown(problems)


def interrupted(root, mode, bin_dir):
    """Ctrl-C while the second student of a class hangs: the CSV and the
    page keep the first student, and no half-written page is left."""
    hand = Hand(root, "class-interrupted")
    student(hand.student, "ann", bin_dir)
    zed = os.path.join(hand.student, "zed")
    os.mkdir(zed)
    shutil.copy(os.path.join(HOSTILE, "hang.sh"),
                os.path.join(zed, "pin_compare"))
    table = os.path.join(hand.mark, "grades.csv")
    page = os.path.join(hand.mark, "grades.html")

    def during(proc):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                with open(table) as f:
                    if "\nann," in f.read():
                        os.kill(proc.pid, signal.SIGINT)
                        return True
            except OSError:
                pass
            time.sleep(0.05)
        return False

    graded = grade(hand, ["--class", hand.student, "--program",
                          "pin_compare", "--timeout=30", "--csv=" + table,
                          "--html=" + page] + mode, during=during)
    problems = graded.expect(128 + signal.SIGINT, seconds=20)
    if not graded.during:
        problems.append("ann's row never came while the class ran")
    rows = rows_of(table, "student", "status")
    if rows != [("ann", "passed")]:
        problems.append("the CSV holds %r" % rows)
    try:
        with open(page) as f:
            if '<th scope="row">ann' not in f.read():
                problems.append("the page does not show ann")
    except OSError as error:
        problems.append("no page: %s" % error)
    if os.path.exists(page + ".part"):
        problems.append("a half-written page is left")
    return graded.shown(problems)


# A grader/check whose grading of bob's folder fails, as a fault of the
# grader's own would.
PLANTED = """
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import cli
real = cli.Grader.folder
def folder(self, folders, programs):
    if any(os.path.basename(f) == "bob" for f in folders):
        raise RuntimeError("a planted fault")
    return real(self, folders, programs)
cli.Grader.folder = folder
sys.exit(cli.main(sys.argv[2:]))
"""


def one_fails(root, mode, bin_dir):
    """A fault of the grader's in one student's folder is that student's
    row; the students before and after are graded."""
    hand = Hand(root, "one-fails")
    for name in ("ann", "bob", "cleo"):
        student(hand.student, name, bin_dir)
    table = os.path.join(hand.mark, "grades.csv")
    graded = grade(hand, ["--class", hand.student, "--program",
                          "pin_compare", "--details", "--csv=" + table]
                   + mode, prefix=[sys.executable, "-c", PLANTED])
    problems = graded.expect(1, [
        "ann: 10 of 10 points", "cleo: 10 of 10 points",
        "bob: 0 of 10 points; not graded: pin_compare",
        "FAIL pin_compare: the grader could not grade this folder: a "
        "planted fault; 0 of 10 points"])
    rows = rows_of(table, "student", "status")
    if rows != [("ann", "passed"), ("bob", "not graded"),
                ("cleo", "passed")]:
        problems.append("the CSV holds %r" % rows)
    return graded.shown(problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("bin", help="the folder of the built programs")
    bin_dir = os.path.abspath(parser.parse_args().bin)
    modes = [("sandboxed", [])] if sandbox_works() else []
    modes.append(("--no-sandbox", ["--no-sandbox"]))
    # The checks with a terminal go first, before any thread starts.
    table = [("sources the grader must not read, folders ten thousand deep "
              "(%s)" % how, sources, (mode,)) for how, mode in modes]
    later = []
    for how, mode in modes:
        later += [
            ("a named pipe swapped for a link, numbers.txt removed (%s)"
             % how, swapped, (mode, bin_dir)),
            ("names that forge, are not UTF-8 or start formulas; links "
             "(%s)" % how, names, (mode, bin_dir)),
            ("processes that each start the next and end (%s)" % how,
             runaway, (mode,)),
        ]
    mode = modes[0][1]
    later += [
        ("a compiler's warnings past the output cap are said", warnings,
         (mode,)),
        ("a class run interrupted keeps what it graded", interrupted,
         (mode, bin_dir)),
        ("a fault in one student's folder is that student's row",
         one_fails, (mode, bin_dir)),
    ]
    sys.exit(report(run_checks("grader-handins-", table, later)))


if __name__ == "__main__":
    main()
