#!/usr/bin/env python3
"""Checks that grader/check takes a class as students really hand it in:
a program under a name of the student's own spelling, a main.cpp in a
folder named after it, an IDE project with its header beside the source,
a source told by its words, a file that cannot run beside a source, a
built program older than its source, two copies, a platform's export
(decorated folder names, an online-text folder, files named by student,
Gradescope's submission folders),
a zip with a name that would leave its folder, a student's own
show_values.cpp in the valgrind pass too, and a student with nothing that
matches.  The class is made at test time in a temporary folder (so
under /tmp, as a teacher's often is) from the project's own sources.
"""

import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

from grader_faults import faulty_source
from student_faults.faults import MISTAKES

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TESTS)
CHECK = os.path.join(TOP, "grader", "check")
SOURCE = os.path.join(TOP, "test_scores", "drop_lowest", "drop_lowest.cpp")
HOUR = 3600


def put(top, path, text, age=0, mode=0o644):
    """Writes a file of the class, `age` seconds old."""
    path = os.path.join(top, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    stamp = time.time() - age
    os.utime(path, (stamp, stamp))
    return path


def make_class(top):
    """The class, and for each student the line the grader must print and
    the notes its details must hold."""
    with open(SOURCE) as f:
        right = f.read()
    wrong, why = faulty_source(MISTAKES["drop_lowest.lowest_from_zero"])
    assert wrong, why
    put(top, "Ann Lee_10001_assignsubmission_file_/DropLowest.cpp", right)
    put(top, "Ann Lee_10001_assignsubmission_onlinetext_/onlinetext.html",
        "<p>see the file</p>\n")
    put(top, "ben/drop_lowest (1).cpp", right)
    put(top, "cleo/drop-lowest.CPP", right)
    put(top, "dan/Program7.cpp", right)
    put(top, "eve/drop_lowest/main.cpp", right)
    put(top, "finn/DropLowest/DropLowest/pch.h", "#include <iostream>\n")
    put(top, "finn/DropLowest/DropLowest/DropLowest.cpp",
        '#include "pch.h"\n' + right)
    put(top, "gus/drop_lowest", "my notes, not a program\n")
    put(top, "gus/drop_lowest.cpp", right)
    put(top, "hal/drop_lowest.cpp", right)
    built = os.path.join(top, "hal", "drop_lowest")
    faulty = put(top, "hal-faulty.cpp", wrong)
    subprocess.run(["g++", "-std=c++17", "-o", built, faulty], check=True)
    os.unlink(faulty)
    os.utime(built, (time.time() - HOUR, time.time() - HOUR))
    put(top, "ida/v1/drop_lowest.cpp", wrong, age=HOUR)
    put(top, "ida/v2/drop_lowest.cpp", right)
    put(top, "jo/homework.cpp", "int main() { return 0; }\n")
    put(top, "zoe/drop_lowest.cpp", wrong)
    put(top, "yan/drop_lowest.cpp", wrong)
    # A mistake the grader's catalogue does not hold, made twice.
    by_two = right.replace("static_cast<double>(SCORES - 1)",
                            "static_cast<double>(SCORES - 2)")
    assert by_two != right
    put(top, "lou/drop_lowest.cpp", by_two)
    put(top, "nia/drop_lowest.cpp", by_two)
    put(top, "uma/drop_lowest.cpp", right, age=HOUR)
    put(top, "uma/x64/Debug/drop_lowest.exe", "MZ a Windows build\n")
    put(top, "submission_333/drop_lowest.cpp", right)
    put(top, "submission_metadata.yml",
        "submission_333:\n  :submitters:\n  - :name: Gia Rossi\n"
        "    :sid: '3003'\n    :email: gia@example.org\n")
    put(top, "jo/notes.txt", "to do\n")
    put(top, "kimlee_2002_33003_drop_lowest-1.cpp", right)
    os.makedirs(os.path.join(top, "max"))
    with zipfile.ZipFile(os.path.join(top, "max", "handin.zip"), "w") as z:
        z.writestr("handin/drop_lowest.cpp", right)
        z.writestr("../escape.txt", "out of the zip\n")
    ten = "10 of 10 points; 1 passed"
    return {
        "Ann Lee": (ten, ["found %s, by its name" % os.path.join(
            top, "Ann Lee_10001_assignsubmission_file_", "DropLowest.cpp")]),
        "ben": (ten, ["by its name"]),
        "cleo": (ten, ["by its name"]),
        "dan": (ten, ["found %s, by its words ('Enter test score number')"
                      % os.path.join(top, "dan", "Program7.cpp")]),
        "eve": (ten, ["as main.cpp of the folder drop_lowest"]),
        "finn": (ten, ["by its name"]),
        "gus": (ten, ["%s is not executable: its source drop_lowest.cpp "
                      "is checked" % os.path.join(top, "gus",
                                                  "drop_lowest")]),
        "hal": (ten, ["%s is older than drop_lowest.cpp: the source is "
                      "checked" % built]),
        "ida": (ten, ["also found, not checked: %s (older)" % os.path.join(
            top, "ida", "v1", "drop_lowest.cpp")]),
        "jo": ("0 of 10 points; missing: drop_lowest",
               ["looked at homework.cpp, notes.txt"]),
        "kimlee": (ten, []),
        "max": (ten, []),
        "Gia Rossi": (ten, []),
        "uma": (ten, ["also found, not checked: %s (it is a Windows "
                      "program)" % os.path.join(top, "uma", "x64", "Debug",
                                                "drop_lowest.exe")]),
        "zoe": (re.compile(r"[\d.]+ of 10 points; failed: drop_lowest"),
                []),
        "yan": (re.compile(r"[\d.]+ of 10 points; failed: drop_lowest"),
                []),
        "lou": (re.compile(r"[\d.]+ of 10 points; failed: drop_lowest"),
                []),
        "nia": (re.compile(r"[\d.]+ of 10 points; failed: drop_lowest"),
                []),
    }

LOOKS_LIKE = "looks like: the lowest score starts at 0, not at the first score"


def check_gradebook(path, wanted):
    """The gradebook: a byte-order mark, a row per student with the ids
    the export gave, the total and the program's score."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\xef\xbb\xbf"):
        return ["the gradebook has no byte-order mark"]
    rows = list(csv.DictReader(data.decode("utf-8-sig").splitlines()))
    got = {row["student"]: (row["id"], row["total"], row["max_score"],
                            row["drop_lowest"]) for row in rows}
    problems = []
    for name, (line, _) in wanted.items():
        if isinstance(line, re.Pattern):
            continue
        score = line.split(" of ")[0]
        number = {"Ann Lee": "10001", "kimlee": "2002",
                  "Gia Rossi": "3003"}.get(name, "")
        if got.get(name) != (number, score, "10", score):
            problems.append("the gradebook's row for %s is %r" % (
                name, got.get(name)))
    if rows and not rows[0]["mode"].startswith("checked with"):
        problems.append("the gradebook's mode is %r" % rows[0]["mode"])
    return problems


def check_feedback(folder, wanted, root):
    """A file per student, with no path of the teacher's; zoe's shows her
    fault once, with a command that runs it again on her own file."""
    problems = []
    try:
        files = sorted(os.listdir(folder))
    except OSError as error:
        return ["no feedback folder: %s" % error]
    if files != sorted(name + ".txt" for name in wanted):
        problems.append("the feedback files are %r" % files)
    for name in files:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        if root in text:
            problems.append("%s shows the teacher's path %s" % (name, root))
    try:
        with open(os.path.join(folder, "zoe.txt"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return problems
    # Her summary line, then each of her two faults once: the cases', and
    # her getLowest's own calls.
    if text.count("\nFAIL ") != 3 or not re.search(
            r"^\d+ (cases?|random inputs?)[a-z\d, ]* failed like this "
            r"one:$", text, re.M) or not re.search(
                r"^\d+ routine checks failed like this one:$", text, re.M):
        problems.append("zoe's fault is not shown once, counted:\n" + text)
    if not re.search(r"^    grader/check drop_lowest drop_lowest\.cpp "
                     r"--case '[^']+'$", text, re.M):
        problems.append("zoe's rerun line is not on her own file:\n" + text)
    if "\n%s\n" % LOOKS_LIKE not in text:
        problems.append("zoe's feedback does not name her mistake:\n" + text)
    return problems


def check_show_values(root):
    """An array_show that includes its own ShowValues.h, with its own
    ShowValues.cpp beside it: built with the student's, and passes."""
    kim = os.path.join(root, "kim")
    common = os.path.join(TOP, "array_passing", "common")
    with open(os.path.join(TOP, "array_passing", "array_show",
                           "array_show.cpp")) as f:
        put(kim, "ArrayShow.cpp", f.read().replace('"show_values.h"',
                                                   '"ShowValues.h"'))
    with open(os.path.join(common, "show_values.h")) as f:
        put(kim, "ShowValues.h", f.read())
    with open(os.path.join(common, "show_values.cpp")) as f:
        put(kim, "ShowValues.cpp", f.read().replace('"show_values.h"',
                                                    '"ShowValues.h"'))
    proc = subprocess.run([CHECK, kim, "--program", "array_show"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=root)
    out = proc.stdout.decode("utf-8", "replace")
    if proc.returncode != 0 or not re.search(
            r"^ok   array_show: 1 case passed, 5 routine checks passed; 10 "
            r"of 10 points$", out, re.M):
        return ["kim's array_show with her own ShowValues.cpp:\n" + out]
    return []


def check_valgrind_build(root):
    """An array_show beside a folder of the student's own show_values.cpp,
    which compares a value it never gave (only valgrind sees that): the
    valgrind pass is built from the student's folder, as the sanitized one
    is, so it runs the student's showValues, and costs its share."""
    lab = os.path.join(root, "lou", "Lab7")
    with open(os.path.join(TOP, "array_passing", "array_show",
                           "array_show.cpp")) as f:
        put(lab, "array_show/array_show.cpp", f.read())
    with open(os.path.join(TOP, "array_passing", "common",
                           "show_values.cpp")) as f:
        text = f.read()
    loop = "    for (int i = 0; i < size; i++)\n"
    put(lab, "common/show_values.cpp", text.replace(
        loop, '    int unset;\n    if (unset == 7)\n        std::cout << "";\n'
        + loop, 1))
    proc = subprocess.run([CHECK, os.path.dirname(lab), "--program",
                           "array_show", "--sanitize", "--valgrind"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, cwd=root, timeout=300)
    out = proc.stdout.decode("utf-8", "replace")
    if proc.returncode != 1 or not re.search(
            r"^FAIL array_show: 1 case passed, 5 routine checks passed, 1 of "
            r"1 case under valgrind failed; a memory error found, which costs 25% of its points; "
            r"7\.5 of 10 points$", out, re.M):
        return ["lou's array_show with her own show_values.cpp, under "
                "valgrind:\n" + out]
    return []


def check_update(top, root, table, book, page):
    """zoe mends her program and is checked again alone: her rows change in
    every file, and no other student's does."""
    with open(SOURCE) as f:
        put(top, "zoe/drop_lowest.cpp", f.read())

    def others(path, encoding="utf-8"):
        with open(path, newline="", encoding=encoding) as f:
            rows = list(csv.reader(f))
        return ([r for r in rows if r[0] != "zoe"],
                [r for r in rows if r[0] == "zoe"])
    before = others(table)[0], others(book, "utf-8-sig")[0]
    proc = subprocess.run(
        [CHECK, "--class", top, "--student", "zoe", "--program",
         "drop_lowest", "--count=3", "--csv", table, "--gradebook", book,
         "--html", page], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, cwd=root)
    out = proc.stdout.decode("utf-8", "replace")
    problems = []
    if proc.returncode != 0 or "zoe: 10 of 10 points; 1 passed" not in out:
        problems.append("zoe checked again: exit status %d:\n%s"
                        % (proc.returncode, out))
    rows, zoe = others(table)
    if rows != before[0] or [r[2] for r in zoe] != ["passed"]:
        problems.append("the CSV after zoe's update: %r" % (rows + zoe))
    rows, zoe = others(book, "utf-8-sig")
    if rows != before[1] or [r[2] for r in zoe] != ["10"]:
        problems.append("the gradebook after zoe's update: %r"
                        % (rows + zoe))
    with open(page, encoding="utf-8") as f:
        text = f.read()
    if text.count('<tr data-student=') != 18 or not re.search(
            r'<tr data-student="zoe">.*?class="passed"', text):
        problems.append("the page after zoe's update does not show her "
                        "passed among 18 students")
    return problems


def check_roster(root, top, wanted):
    """With a roster: its students in its order and with its ids (Kim Lee
    found as the export's kimlee), one who handed in nothing, and a folder
    not on it named."""
    roster = os.path.join(root, "roster.csv")
    listed = [name for name in wanted if name not in ("kimlee", "zoe")]
    with open(roster, "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["Student ID", "Name"])
        out.writerow(["2002", "Kim Lee"])
        out.writerow(["9999", "Nora Quinn"])
        for number, name in enumerate(listed, 1):
            out.writerow(["10001" if name == "Ann Lee" else str(number),
                          name])
    book = os.path.join(root, "roster-gradebook.csv")
    proc = subprocess.run(
        [CHECK, "--class", top, "--program", "drop_lowest", "--count=0",
         "--roster", roster, "--gradebook", book],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, cwd=root)
    out = proc.stdout.decode("utf-8", "replace")
    problems = []
    for line in ("nothing handed in: Nora Quinn", "not on the roster: zoe",
                 "Kim Lee: 10 of 10 points; 1 passed",
                 "Nora Quinn: 0 of 10 points; missing: drop_lowest"):
        if not re.search("^%s$" % re.escape(line), out, re.M):
            problems.append("with the roster, no line %r" % line)
    try:
        with open(book, encoding="utf-8-sig", newline="") as f:
            rows = [(r["student"], r["id"]) for r in csv.DictReader(f)]
    except OSError as error:
        rows = [str(error)]
    if rows[:3] != [("Kim Lee", "2002"), ("Nora Quinn", "9999"),
                    ("Ann Lee", "10001")] or rows[-1][0] != "zoe":
        problems.append("the roster's gradebook rows are %r" % rows)
    if problems:
        problems.append("the report with the roster was:\n" + out)
    # A spreadsheet may save its CSV in the system's own encoding.
    with open(roster, "w", encoding="cp1252") as f:
        f.write("Student ID,Name\n2002,Zo\u00eb Lee\n")
    proc = subprocess.run(
        [CHECK, "--class", top, "--program", "drop_lowest", "--roster",
         roster], stdin=subprocess.DEVNULL, capture_output=True, cwd=root)
    said = "check: cannot read %s: it is not UTF-8 text; save it from the " \
        "spreadsheet as CSV UTF-8\n" % roster
    if (proc.returncode, proc.stdout, proc.stderr.decode()) != (2, b"", said):
        problems.append("a roster that is not UTF-8: exit status %d, "
                        "standard error %r, expected 2 and %r"
                        % (proc.returncode, proc.stderr.decode(), said))
    return problems


def check_github_roster(root):
    """GitHub Classroom's folders, lab-7-arrays-USERNAME, found by its
    roster's usernames (the longest that ends a folder's name, in any
    case), given relative as a tester did; one student not yet in, one
    folder no one's.  Then one student checked again with the roster and
    feedback: no one else's file or row changes, and another --program is
    refused, changing nothing."""
    with open(SOURCE) as f:
        right = f.read()
    wrong, _ = faulty_source(MISTAKES["drop_lowest.lowest_from_zero"])
    top = os.path.join(root, "lab7")
    put(top, "lab-7-arrays-annlee/drop_lowest.cpp", right)
    put(top, "lab-7-arrays-Bo-Chen/DropLowest.cpp", wrong)
    put(top, "lab-7-arrays-chen/drop_lowest.cpp", "int main() { x }\n")
    put(top, "lab-7-arrays-stranger/drop_lowest.cpp", right)
    roster = put(root, "classroom_roster.csv",
                 '"identifier","github_username","github_id","name"\n'
                 '"s1001","annlee","501","Ann Lee"\n'
                 '"s1002","bo-chen","502","Bo Chen"\n'
                 '"s1003","chen","503",""\n'
                 '"s1004","","",""\n')
    work = os.path.join(root, "work")
    os.makedirs(work)
    files = ["--gradebook", "book.csv", "--feedback", "notes"]
    words = [CHECK, "--class", "../lab7", "--roster", roster, "--program",
             "drop_lowest", "--count=3"]

    def check(*more):
        proc = subprocess.run(words + files + list(more),
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, cwd=work)
        return proc.returncode, proc.stdout.decode("utf-8", "replace")

    def written():
        # The stores of the class's records beside the outputs
        # (NAME.records.json) are the grader's own, left out here: what
        # a student checked again changes is what a teacher reads.
        found = {}
        for folder, _, names in os.walk(work):
            for name in names:
                if name.endswith(".records.json"):
                    continue
                with open(os.path.join(folder, name), "rb") as f:
                    found[os.path.relpath(os.path.join(folder, name),
                                          work)] = f.read()
        return found
    status, out = check()
    problems = []
    for line in ("nothing handed in: s1004",
                 "not on the roster: lab-7-arrays-stranger",
                 "Ann Lee: 10 of 10 points; 1 passed",
                 "chen: 0 of 10 points; does not compile: drop_lowest"):
        if not re.search("^%s$" % re.escape(line), out, re.M):
            problems.append("GitHub Classroom's roster: no line %r" % line)
    before = written()
    rows = [r.split(",") for r in before.get(
        "book.csv", b"").decode("utf-8-sig").splitlines()[1:]]
    got = [(r[0], r[1], r[7]) for r in rows if len(r) == 8]
    if got != [("Ann Lee", "s1001", "passed"), ("Bo Chen", "s1002", "failed"),
               ("chen", "s1003", "does not compile"),
               ("s1004", "s1004", "nothing handed in"),
               ("lab-7-arrays-stranger", "", "passed")]:
        problems.append("GitHub Classroom's gradebook rows are %r" % got)
    for name, data in before.items():
        if name.startswith("notes") and (b"../" in data or b"lab7" in data
                                         or root.encode() in data):
            problems.append("%s shows a path of the teacher's:\n%s"
                            % (name, data.decode("utf-8", "replace")))
    status, again = check("--student", "Bo Chen", "--program", "pin_compare")
    if status != 2 or "--program drop_lowest" not in again \
            or written() != before:
        problems.append("another --program for one student: exit status "
                        "%d, files changed: %r:\n%s" % (
                            status, sorted(k for k, v in written().items()
                                           if before.get(k) != v), again))
    put(top, "lab-7-arrays-Bo-Chen/DropLowest.cpp", right)
    status, again = check("--student", "Bo Chen")
    after = written()
    changed = sorted(k for k in set(after) | set(before)
                     if after.get(k) != before.get(k))
    if changed != ["book.csv", "notes/Bo Chen.txt"] or \
            "Bo Chen: 10 of 10 points; 1 passed" not in again:
        problems.append("Bo Chen checked again changed %r:\n%s"
                        % (changed, again))
    book = after.get("book.csv", b"").decode("utf-8-sig").splitlines()
    if [line for line in book if not line.startswith("Bo Chen,")] != [
            line for line in before["book.csv"].decode(
                "utf-8-sig").splitlines() if not line.startswith("Bo Chen,")]:
        problems.append("the other rows of the gradebook changed:\n%s"
                        % "\n".join(book))
    if problems:
        problems.append("the report with GitHub Classroom's roster was:\n"
                        + out)
    return problems


def main():
    problems = []
    root = tempfile.mkdtemp(prefix="grader-class-")
    try:
        top = os.path.join(root, "class")
        wanted = make_class(top)
        table = os.path.join(root, "grades.csv")
        book = os.path.join(root, "gradebook.csv")
        feedback = os.path.join(root, "feedback")
        page = os.path.join(root, "grades.html")
        proc = subprocess.run(
            [CHECK, "--class", top, "--program", "drop_lowest",
             "--count=3", "--details", "--csv", table, "--gradebook", book,
             "--feedback", feedback, "--html", page],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, cwd=root)
        out = proc.stdout.decode("utf-8", "replace")
        if proc.returncode != 1:
            problems.append("exit status %d, expected 1" % proc.returncode)
        for name, (line, notes) in wanted.items():
            pattern = line.pattern if isinstance(line, re.Pattern) \
                else re.escape(line)
            if not re.search("^%s: %s$" % (re.escape(name), pattern), out,
                             re.M):
                problems.append("no line %r" % ("%s: %s" % (name, pattern)))
            for note in notes:
                if note not in out:
                    problems.append("%s: the report lacks %r" % (name, note))
        # A known mistake named, an unknown one by how it failed.
        if "  2 students (yan, zoe): %s\n" % LOOKS_LIKE not in out:
            problems.append("the totals do not name yan's and zoe's mistake")
        if "  2 students failed it the same way (lou, nia): standard " \
                "output differs at line 1" not in out:
            problems.append("the totals do not say that lou and nia failed "
                            "the same way")
        if "left out of the zip: ../escape.txt" not in out:
            problems.append("the zip's ../escape.txt is not said to be left "
                            "out")
        if os.path.exists(os.path.join(top, "escape.txt")) or \
                any("escape.txt" in files for _, _, files in os.walk(root)):
            problems.append("the zip's ../escape.txt was written")
        with open(table, newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        students = sorted(row["student"] for row in rows)
        if students != sorted(wanted):
            problems.append("the CSV's students are %r" % students)
        causes = {row["student"]: row["looks_like"] for row in rows
                  if row["looks_like"]}
        if causes != {"yan": LOOKS_LIKE[12:], "zoe": LOOKS_LIKE[12:]}:
            problems.append("the CSV's looks_like column holds %r" % causes)
        problems += check_gradebook(book, wanted)
        problems += check_feedback(feedback, wanted, root)
        problems += check_update(top, root, table, book, page)
        problems += check_show_values(root)
        problems += check_valgrind_build(root)
        problems += check_roster(root, top, wanted)
        problems += check_github_roster(root)
        with open(page, encoding="utf-8") as f:
            text = f.read()
        for shown in ('<li data-student="jo">jo: no drop_lowest; looked at '
                      'homework.cpp, notes.txt</li>',
                      # zoe has passed since; yan's row is kept from the
                      # page before, and counted.
                      '<li>drop_lowest: 1 student (yan): %s</li>'
                      % LOOKS_LIKE,
                      '<p id="made">checked with --timeout=5; '):
            if shown not in text:
                problems.append("the page lacks %r" % shown)
        if problems:
            problems.append("the report was:\n" + out)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem.replace("\n", "\n  "))
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems
                                    else 0))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
