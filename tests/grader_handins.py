#!/usr/bin/env python3
"""Checks that grader/check holds against hand-ins aimed at the grader
itself rather than at the sandbox: a program that swaps its numbers.txt
for a link or removes it, sources that are links to /dev/zero or a
terminal, a named pipe, a huge source, folders nested ten thousand deep, a
source that includes a classmate's file, a program that is a link to
another's, links among a class's folders, names that would forge a line
or a spreadsheet formula or are not UTF-8, a class run interrupted, and a
fault of the grader's in one student's folder; a name too long for a file
once spelled out, a class zip whose members cannot all be unpacked, zips
in zips past what a class may unpack, a hundred sources of a megabyte
named after no program, and a user without a cache folder of their own;
a student's zip made on a Mac (its __MACOSX/ metadata and the files other
systems add), a zip's files named by the zip and the path in it,
programs named inside longer names, sources handed in as text and
documents handed in instead of sources; and a fault of the grader's in
one program of a student's.
Each runs in a scratch folder of its own.  BIN is the folder of the built
programs.
"""

import argparse
import base64
import csv
import html
import io
import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import zipfile

from hand_in import (BLANK, CHECK, HOSTILE, STUCK, TYPED, Hand, grade,
                     report, run_checks, sandbox_works)

FORGED = "mallory: 10 of 10 points; 1 passed"
# Names a class's folders may have: one that would print a forged line,
# one that is not UTF-8, and ones a spreadsheet takes for formulas.
NAMES = [os.fsdecode(b"eve\n" + FORGED.encode()), os.fsdecode(b"bad\xff"),
         '=HYPERLINK("x")', "+1", "@SUM(A1)"]
UNTOUCHED = "nobody may write here\n"
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "grader"))
from programs import FOLDERS  # noqa: E402
PIN_SOURCE = os.path.join(TOP, "pin_check", "pin_compare", "pin_compare.cpp")
# Invisible letters, each spelled out in six characters: a folder's name
# that fits a file's, but not once spelled out.
LONG_NAME = "Aaron Lee" + "\u200b" * 45
TEN = "10 of 10 points; 1 passed"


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
        # Waited for as long as a busy machine may take over ann.
        deadline = time.monotonic() + STUCK / 2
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


# The metadata a Mac's zip keeps of a file: AppleDouble's header, then
# mostly NUL bytes.
APPLE_DOUBLE = (b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        "
                + b"\x00" * 4000)


def source_of(program):
    path = os.path.join(TOP, FOLDERS[program], program + ".cpp")
    with open(path, "rb") as f:
        return f.read()


def mac_zip(root, mode):
    """A student's zip made on a Mac: each source with its ._ metadata
    under __MACOSX/, .DS_Store, and Thumbs.db and desktop.ini from a
    Windows copy, and a .cpp that is not text.  The sources are graded, no
    metadata is taken for one or named, and the feedback is text."""
    hand = Hand(root, "mac-zip")
    members = {"Lab7/.DS_Store": b"\x00\x00\x00\x01Bud1" + b"\x00" * 2000,
               "Lab7/Thumbs.db": b"\xd0\xcf\x11\xe0" + b"\x00" * 2000,
               "Lab7/desktop.ini": b"[.ShellClassInfo]\r\n",
               "Lab7/file_numbers.cpp": b"\x7fELF\x02\x01\x01" + b"\x00" * 900}
    for program in ("flat_rate_pay", "pin_compare"):
        members["Lab7/%s.cpp" % program] = source_of(program)
        members["__MACOSX/Lab7/._%s.cpp" % program] = APPLE_DOUBLE
    members["__MACOSX/._Lab7"] = APPLE_DOUBLE
    folder = os.path.join(hand.student, "maya")
    os.makedirs(folder)
    make_zip(os.path.join(folder, "Lab7.zip"), members.items())
    # The class's folder, unpacked from a zip made on the Mac too.
    os.makedirs(os.path.join(hand.student, "__MACOSX"))
    with open(os.path.join(hand.student, "__MACOSX", "._maya"), "wb") as f:
        f.write(APPLE_DOUBLE)
    feedback = os.path.join(hand.mark, "feedback")
    graded = grade(hand, ["--class", hand.student, "--count=5", "--details",
                          "--feedback=" + feedback, "--program",
                          "flat_rate_pay", "--program", "pin_compare",
                          "--program", "file_numbers"] + mode)
    problems = graded.expect(1, [
        "maya: 20 of 30 points; 2 passed; missing: file_numbers",
        "--- 1 student\n",
        "missing file_numbers: file_numbers.cpp is not text, so it was not "
        "taken for a source: ask for the .cpp"],
        ["__MACOSX", "._flat_rate_pay", "(older)", "DS_Store", "Thumbs.db",
         "desktop.ini"])
    try:
        with open(os.path.join(feedback, "maya.txt"), "rb") as f:
            text = f.read()
    except OSError as error:
        text = b""
        problems.append("no feedback: %s" % error)
    if b"\x00" in text or len(text) > 4000:
        problems.append("the feedback is %d bytes, %d of them NUL"
                        % (len(text), text.count(b"\x00")))
    return graded.shown(problems)


def zip_places(root, mode):
    """A student's zip with two copies of a program, the newer (by the
    zip's dates) found by a longer name, and another program missing: the
    report, the feedback and the page name the files by the zip and the
    path in it, never by the folder the grader unpacked it into, and the
    newer copy is the one checked."""
    hand = Hand(root, "zip-places")
    folder = os.path.join(hand.student, "lena")
    os.makedirs(folder)
    zipped = os.path.join(folder, "Lab7.zip")
    with zipfile.ZipFile(zipped, "w") as z:
        z.writestr(zipfile.ZipInfo("Lab7/Lab 7 - Flat Rate Pay.cpp",
                                   (2026, 3, 2, 9, 0, 0)),
                   b'#include <iostream>\nint main() { std::cout << '
                   b'"hello\\n"; }\n')
        z.writestr(zipfile.ZipInfo("Lab7/old/flat_rate_pay.cpp",
                                   (2026, 3, 1, 9, 0, 0)),
                   source_of("flat_rate_pay"))
    feedback = os.path.join(hand.mark, "feedback")
    page = os.path.join(hand.mark, "class.html")
    found = "found %s: Lab7/Lab 7 - Flat Rate Pay.cpp, by its name"
    older = "also found, not checked: %s: Lab7/old/flat_rate_pay.cpp (older)"
    missing = ("no parallel_pay, parallel_pay.exe or parallel_pay.cpp in %s "
               "or %s or up to 6 folders below it")
    unpacked = os.path.join(hand.mark, "tmp")
    graded = grade(hand, ["--class", hand.student, "--count=5", "--details",
                          "--feedback=" + feedback, "--html=" + page,
                          "--program", "flat_rate_pay", "--program",
                          "parallel_pay"] + mode)
    problems = graded.expect(1, [
        "lena: 0 of 20 points; failed: flat_rate_pay; missing: parallel_pay",
        "note: %s\n" % (found % zipped), "note: %s\n" % (older % zipped),
        missing % (folder, zipped)], [unpacked])
    for what, path, want in [
            ("feedback", os.path.join(feedback, "lena.txt"),
             [found % "Lab7.zip", older % "Lab7.zip",
              missing % ("your folder", "Lab7.zip")]),
            ("page", page, [found % zipped, older % zipped,
                            missing % (folder, zipped)])]:
        try:
            with open(path, encoding="utf-8") as f:
                text = html.unescape(f.read())
        except OSError as error:
            problems.append("no %s: %s" % (what, error))
            continue
        problems += ["the %s lacks %r" % (what, w) for w in want
                     if w not in text]
        if unpacked in text:
            problems.append("the %s names the grader's own folder" % what)
    return graded.shown(problems)


# The document formats a student hands in instead of a source, as their
# first bytes start.
DOCUMENTS = {".docx": b"PK\x03\x04\x14\x00\x06\x00" + b"\x00" * 300,
             ".pdf": b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n" + b"\x00" * 300}


def other_names(root, mode):
    """A student's files named as a class writes them: a program's name
    inside a longer one, with blanks and capitals; sources saved as
    .cpp.txt and .txt; notes in a .txt named after a program; a .docx and
    a .pdf.  The text holding C++ is graded as its source, and each of the
    others is named, in its "missing" line and in what was looked at."""
    hand = Hand(root, "other-names")
    folder = os.path.join(hand.student, "Lab 7")
    os.makedirs(folder)
    handed = {"Lab 7 - Element Show.cpp": source_of("element_show"),
              "Lab 7 - Array Show.cpp": source_of("array_show"),
              "pin_compare.cpp.txt": source_of("pin_compare"),
              "Table Show.txt": source_of("table_show"),
              "flat_rate_pay.txt": b"Hours times the rate, for five.\n",
              "Lab 7 - Drop Lowest.docx": DOCUMENTS[".docx"],
              "division_sales.pdf": DOCUMENTS[".pdf"]}
    for name, data in handed.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    graded = grade(hand, [hand.student, "--count=5"] + mode)
    looked = ("looked at Lab 7 - Array Show.cpp, Lab 7 - Drop Lowest.docx, "
              "Lab 7 - Element Show.cpp, Table Show.txt, division_sales.pdf, "
              "flat_rate_pay.txt, pin_compare.cpp.txt\n")
    problems = graded.expect(1, [
        "found %s, by its name\n" % os.path.join(folder, "Lab 7 - Element "
                                                         "Show.cpp"),
        "found %s, by its name\n" % os.path.join(folder, "Lab 7 - Array "
                                                         "Show.cpp"),
        "found %s, by its name, a text file that holds C++, graded as the "
        "source it is\n" % os.path.join(folder, "pin_compare.cpp.txt"),
        "found %s, by its name, a text file that holds C++, graded as the "
        "source it is\n" % os.path.join(folder, "Table Show.txt"),
        "ok   element_show: ", "ok   array_show: ", "ok   pin_compare: ",
        "ok   table_show: ",
        "missing drop_lowest: Lab 7 - Drop Lowest.docx: handed in as a "
        ".docx, which the grader cannot read: ask for the .cpp\n",
        "missing division_sales: division_sales.pdf: handed in as a .pdf, "
        "which the grader cannot read: ask for the .cpp\n",
        "missing flat_rate_pay: flat_rate_pay.txt: handed in as a .txt that "
        "holds no C++ program: ask for the .cpp\n",
        "missing file_numbers: no file_numbers, file_numbers.exe or "
        "file_numbers.cpp in %s or up to 6 folders below it, in any "
        "spelling; %s" % (hand.student, looked),
        "4 passed, 0 failed, 6 missing; 40 of 100 points\n"])
    return graded.shown(problems)


# A grader/check whose naming of array_double's mistakes fails, as a fault
# of the grader's own would, in one program of a student's.
PLANTED_NAMING = """
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import cli, naming
real = naming.Namer.names
def names(self, result, target, sanitize=False):
    if result.program == "array_double":
        raise FileNotFoundError(2, "a planted fault")
    return real(self, result, target, sanitize)
naming.Namer.names = names
sys.exit(cli.main(sys.argv[2:]))
"""


def one_program_fails(root, mode, bin_dir):
    """A fault of the grader's in one program is that program's alone,
    "not graded": the student's other programs are graded as usual, in a
    student's folder and for Gradescope."""
    hand = Hand(root, "one-program-fails")
    folder = student(hand.student, "ann", bin_dir,
                     ("pin_compare", "array_show"))
    # array_show's program handed in as array_double: it fails.
    shutil.copy(os.path.join(bin_dir, "array_show"),
                os.path.join(folder, "array_double"))
    results = os.path.join(hand.mark, "results.json")
    graded = grade(hand, [folder, "--program", "pin_compare", "--program",
                          "array_double", "--program", "array_show",
                          "--gradescope=" + results] + mode,
                   prefix=[sys.executable, "-c", PLANTED_NAMING])
    problems = graded.expect(1, [
        "ok   pin_compare: ", "ok   array_show: ",
        "FAIL array_double: the grader could not grade this program: "
        "[Errno 2] a planted fault; 0 of 10 points\n",
        "2 passed, 1 failed, 0 missing; 20 of 30 points\n"])
    try:
        with open(results, encoding="utf-8") as f:
            tests = {t["name"]: t["score"] for t in json.load(f)["tests"]}
    except (OSError, ValueError, KeyError) as error:
        tests = {"no results.json": str(error)}
    if tests != {"pin_compare": 10, "array_show": 10, "array_double": 0}:
        problems.append("results.json's tests: %r" % tests)
    return graded.shown(problems)


def long_names(root, mode, bin_dir):
    """A student whose name, spelled out, is too long for a file, in a
    class and as a folder checked alone: the feedback file's name is cut,
    the report says where it went, and every student is graded and in
    the gradebook."""
    hand = Hand(root, "long-name")
    student(hand.student, LONG_NAME, bin_dir)
    student(hand.student, "zed", bin_dir)
    alone = student(hand.mark, "\u200b" * 80, bin_dir)
    feedback = os.path.join(hand.mark, "feedback")
    book = os.path.join(hand.mark, "gradebook.csv")
    spelled = shown_name(LONG_NAME)
    graded = grade(hand, ["--class", hand.student, "--program",
                          "pin_compare", "--feedback=" + feedback,
                          "--gradebook=" + book] + mode)
    problems = graded.expect(0, ["%s: %s" % (spelled, TEN),
                                 "zed: " + TEN], seconds=30)
    problems += cut_name(graded.output, spelled, feedback)
    try:
        with open(book, encoding="utf-8-sig") as f:
            rows = [row[0] for row in csv.reader(f)][1:]
    except OSError as error:
        rows = [str(error)]
    if rows != [spelled, "zed"]:
        problems.append("the gradebook's students are %r" % rows)
    problems = graded.shown(problems)
    again = grade(hand, [alone, "--program", "pin_compare",
                         "--feedback=" + feedback] + mode)
    lines = again.output.splitlines()
    more = again.expect(0, seconds=30)
    more += cut_name(again.output, shown_name("\u200b" * 80), feedback)
    if not lines or not lines[-1].startswith("runs are "):
        more.append("the last line does not say how the runs were made")
    return problems + again.shown(more)


def shown_name(name):
    return "".join("\\u%04x" % ord(c) if c == "\u200b" else c for c in name)


def cut_name(output, spelled, folder):
    """Problems when no feedback file in `folder` is named for `spelled`,
    cut to fit, or the report does not say where it went."""
    made = [n for n in os.listdir(folder) if n.startswith(
        spelled.replace("\\", "_")[:40])] if os.path.isdir(folder) else []
    if len(made) != 1 or len(made[0].encode()) > 255 - len(".part"):
        return ["the feedback files for %s are %r" % (spelled, made)]
    said = "%s: feedback written to %s (the name is too long for a file)" % (
        spelled, os.path.join(folder, made[0]))
    problems = [] if said in output.splitlines() else [
        "the report does not say where the feedback went: %r" % said]
    with open(os.path.join(folder, made[0]), encoding="utf-8") as f:
        if not f.readline().startswith("Feedback for %s (" % spelled):
            problems.append("the feedback is not headed with the whole name")
    return problems


def make_zip(path, members):
    """A zip of (name, bytes) members, stored as they are."""
    with zipfile.ZipFile(path, "w") as z:
        for name, data in members:
            z.writestr(name, data)
    return path


def zip_members(root, mode):
    """A class zip with a member whose name is too long for this system,
    one whose bytes are not what the zip says, and one nested deeper than
    Python's recursion goes: each is named or unpacked, and every student
    after them is graded."""
    hand = Hand(root, "zip-members")
    with open(PIN_SOURCE, "rb") as f:
        source = f.read()
    long_member = "amy/" + "x" * 300 + ".cpp"
    deep_member = "bob/" + "d/" * 1500 + "notes.txt"
    path = make_zip(os.path.join(hand.mark, "class.zip"), [
        ("amy/pin_compare.cpp", source), (long_member, b"int main;\n"),
        ("bob/notes.txt", b"SPOILED" * 64), (deep_member, b"deep\n"),
        ("bob/pin_compare.cpp", source)])
    with open(path, "r+b") as f:
        data = f.read()
        f.seek(data.index(b"SPOILED"))
        f.write(b"spoiled")
    graded = grade(hand, ["--class", path, "--program", "pin_compare"]
                   + mode)
    problems = graded.expect(0, [
        "%s: left out of the zip: amy/%s... (%d characters) (File name "
        "too long), bob/notes.txt (Bad CRC-32 for file 'bob/notes.txt')"
        % (path, "x" * 196, len(long_member))] + [
            "%s: %s" % (name, TEN) for name in ("amy", "bob")],
        seconds=60)
    return graded.shown(problems)


def tree_size(folder):
    """The bytes the files under `folder` take on disk."""
    total = 0
    for where, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(where, name)).st_blocks * 512
            except OSError:
                pass
    return total


def bombs(root, mode):
    """A class zip of about 1.3 MB, two students each with ten zips of
    64 MiB each: what is unpacked stays within the class's 256 MiB, the
    rest is said, and both students are graded."""
    hand = Hand(root, "bombs")
    with open(PIN_SOURCE, "rb") as f:
        source = f.read()
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("zeros.bin", bytes(64 << 20))
    members = []
    for name in ("amy", "bob"):
        members.append((name + "/pin_compare.cpp", source))
        members += [("%s/z%d.zip" % (name, k), inner.getvalue())
                    for k in range(10)]
    path = make_zip(os.path.join(hand.mark, "class.zip"), members)
    tmp = os.path.join(hand.mark, "tmp")

    def during(proc):
        # Waited for without reaping it, which grade() does.
        peak = 0
        while not os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOHANG
                            | os.WNOWAIT):
            peak = max(peak, tree_size(tmp))
            time.sleep(0.05)
        return peak

    graded = grade(hand, ["--class", path, "--program", "pin_compare"]
                   + mode, during=during)
    problems = graded.expect(0, [
        "amy: " + TEN, "bob: " + TEN,
        re.compile(r"/amy/z3\.zip: left out of the zip: more than the 256 "
                   r"MiB that all of a class's zips may hold$", re.M),
        re.compile(r"/bob/z9\.zip: left out of the zip: more than the 256 "
                   r"MiB that all of a class's zips may hold$", re.M)],
        seconds=120)
    if (graded.during or 0) > 260 << 20:
        problems.append("the temporary folder held %d MiB"
                        % (graded.during >> 20))
    return graded.shown(problems)


def many_sources(root, mode, bin_dir):
    """A hundred sources of 1 MiB each, named after no program, each with
    a letter that takes four bytes a character in Python: the grader
    reads them for a program's words and keeps none of their texts."""
    hand = Hand(root, "many-sources")
    student(hand.mark, "student", bin_dir)
    text = (b"// notes\n" * (1 << 17))[:(1 << 20) - 4] + \
        "\U0001f600".encode()
    for k in range(100):
        with open(os.path.join(hand.student, "notes%02d.cpp" % k),
                  "wb") as f:
            f.write(text)
    graded = grade(hand, [hand.student, "--program", "pin_compare"] + mode)
    problems = graded.expect(0, ["ok   pin_compare"], seconds=30)
    if graded.peak_kb > 100 * 1024:
        problems.append("the grader's memory peaked at %d kB"
                        % graded.peak_kb)
    return graded.shown(problems)


def other_user():
    """(the words that run a command as a user without a cache folder of
    their own, the user's id) for this machine: as root, nobody's, with a
    home it cannot write; else this user's, with a home made read-only
    by the check.  None where root cannot become nobody."""
    if os.geteuid() != 0:
        return [], os.getuid()
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return None
    if not shutil.which("setpriv"):
        return None
    words = ["setpriv", "--reuid=%d" % nobody.pw_uid,
             "--regid=%d" % nobody.pw_gid, "--clear-groups"]
    # The grader must be there for that user to start: not in a folder
    # only root can enter.
    probe = subprocess.run(words + ["test", "-x", CHECK],
                           stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return None
    return words, nobody.pw_uid


def no_cache(root, mode, bin_dir, user):
    """A user whose ~/.cache cannot be made, grading three times: the
    first run makes a cache of theirs in the temporary folder (mode 0700,
    theirs), the second uses it again, and so does a third told of a cache
    folder that is another user's (XDG_CACHE_HOME handed down from root);
    where something else has taken its name the run makes one of its own
    and removes it, leaving what took the name as it was."""
    words, uid = user
    hand = Hand(root, "no-cache")
    for folder in (root, hand.mark):
        os.chmod(folder, 0o755)
    home = os.path.join(hand.mark, "home")
    os.mkdir(home, 0o555)
    tmp = os.path.join(hand.mark, "shared-tmp")
    os.mkdir(tmp)
    os.chmod(tmp, 0o1777)
    path = student(hand.mark, "student", bin_dir)
    prefix = words + ["env", "-u", "XDG_CACHE_HOME", "HOME=" + home,
                      "TMPDIR=" + tmp]
    cache = os.path.join(tmp, "fixed-arrays-grader-%d" % uid)
    # A cache folder of root's, which the user cannot write.
    roots = os.path.join(hand.mark, "root-cache")
    os.makedirs(os.path.join(roots, "fixed-arrays-grader"))
    problems, seen = [], []
    for turn in ("first", "second", "another's", "taken"):
        if turn == "taken":
            shutil.rmtree(cache, ignore_errors=True)
            os.symlink(home, cache)
        told = ["XDG_CACHE_HOME=" + roots] if turn == "another's" else []
        graded = grade(hand, [path, "--program", "pin_compare"] + mode,
                       prefix=prefix + told)
        more = graded.expect(0, ["ok   pin_compare"], seconds=60)
        left = sorted(os.listdir(tmp))
        if left != [os.path.basename(cache)]:
            more.append("the temporary folder holds %r" % left)
        try:
            info = os.lstat(cache)
        except OSError as error:
            problems += ["%s run: no cache: %s" % (turn, error)]
            problems += graded.shown(more)
            continue
        if turn == "taken":
            if not stat.S_ISLNK(info.st_mode) or os.listdir(home):
                more.append("what took the cache's name was changed")
        elif info.st_uid != uid or stat.S_IMODE(info.st_mode) != 0o700 \
                or not stat.S_ISDIR(info.st_mode):
            more.append("the cache is not a folder of the user's alone: "
                        "mode %o, owner %d" % (info.st_mode, info.st_uid))
        else:
            seen.append(info.st_ino)
        problems += ["%s run: %s" % (turn, p) for p in graded.shown(more)]
    if len(set(seen)) != 1:
        problems.append("the second run did not use the first run's cache")
    return problems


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
            ("a name too long for a file once spelled out (%s)" % how,
             long_names, (mode, bin_dir)),
            ("a class zip's members that cannot be unpacked are named "
             "(%s)" % how, zip_members, (mode,)),
        ]
    mode = modes[0][1]
    later += [
        ("a compiler's warnings past the output cap are said", warnings,
         (mode,)),
        ("a class run interrupted keeps what it graded", interrupted,
         (mode, bin_dir)),
        ("a fault in one student's folder is that student's row",
         one_fails, (mode, bin_dir)),
        ("zips in zips hold 256 MiB for the whole class", bombs, (mode,)),
        ("a hundred sources of 1 MiB named after no program",
         many_sources, (mode, bin_dir)),
        ("a student's zip made on a Mac is graded, its metadata passed over",
         mac_zip, (mode,)),
        ("a zip's files are named by the zip and their path in it, and "
         "its newer copy is checked", zip_places, (mode,)),
        ("programs named in longer names, as text, and as documents",
         other_names, (mode,)),
        ("a fault in one program of a student's is that program's only",
         one_program_fails, (mode, bin_dir)),
    ]
    user = other_user()
    if user is None:
        print("skip the check of a user without a cache folder: root "
              "cannot become nobody here, or nobody cannot reach the "
              "grader")
    else:
        later.append(("a user whose ~/.cache cannot be made keeps one cache "
                      "of their own", no_cache, (mode, bin_dir, user)))
    sys.exit(report(run_checks("grader-handins-", table, later)))


if __name__ == "__main__":
    main()
