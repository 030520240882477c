#!/usr/bin/env python3
"""Checks that grader/check takes a class as each platform exports it and
gives every student their own row: Moodle's folders, Canvas's files (late,
handed in again, a header renamed), Blackboard's attempts and receipts
(the latest graded), Brightspace's submission folders (the latest
graded), GitHub Classroom's folders found by a roster's github_username
column, Gradescope's submissions, and zips and sources at the top named
after students; two students of one name, "Ann Lee" beside "Lee Ann",
rosters as courses export them (Canvas's gradebook, last and first names
in columns) and one whose columns say nothing, refused; a zip whose first
member is past what a zip may hold; and --list, which builds and runs
nothing.  Each class is made at test time in a temporary folder from the
project's own source of drop_lowest.
"""

import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import harness

from grader_faults import faulty_source
from student_faults.faults import MISTAKES

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TESTS)
CHECK = os.path.join(TOP, "grader", "check")
SOURCE = os.path.join(TOP, "test_scores", "drop_lowest", "drop_lowest.cpp")
with open(SOURCE) as f:
    RIGHT = f.read()
WRONG, _ = faulty_source(MISTAKES["drop_lowest.lowest_from_zero"])
RECEIPT = ("Name: John Smith (jsmith)\nAssignment: Assignment 7\n"
           "Date Submitted: %s\n")
ROSTER = ("id,name,email,github_username\n"
          "10001,Ann Lee,ann1@school.org,\n"
          "10002,Ann Lee,ann2@school.org,\n"
          "10003,Eva Stone,es@school.org,\n"
          "555,Mary Ann O'Neil,mo@school.org,\n"
          "556,Bo Park,bp@school.org,\n"
          "777,John Smith,js@school.org,\n"
          "888,Omar Haddad,oh@school.org,\n"
          "999,Dev Sharma,ds@school.org,devsharma99\n"
          "3003,Gia Rossi,gr@school.org,\n"
          "111,Ben Ng,bn@school.org,\n"
          "112,Cy Diaz,cd@school.org,\n"
          "222,Nora Quinn,nq@school.org,\n")


def put(top, path, text):
    path = os.path.join(top, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


def make_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)


def check(*words, cwd=None, env=None):
    proc = subprocess.run([CHECK] + list(words), stdin=subprocess.DEVNULL,
                          capture_output=True, cwd=cwd, env=env)
    return (proc.returncode, proc.stdout.decode("utf-8", "replace"),
            proc.stderr.decode("utf-8", "replace"))


def lacks(what, out, lines):
    """A problem for each line (text or pattern) `out` lacks, as it is or
    indented (--list indents its lines)."""
    problems = []
    for line in lines:
        pattern = line if isinstance(line, re.Pattern) else re.compile(
            "^ *%s$" % re.escape(line.lstrip(" ")), re.M)
        if not pattern.search(out):
            problems.append("%s: no line %r" % (what, pattern.pattern))
    return problems


def platforms_class(top):
    """One class handed in through every platform, each student's right
    work beside a wrong copy that must not be graded: the wrong one is
    the older attempt, submission or copy, and the other Ann Lee's."""
    put(top, "Ann Lee_10001_assignsubmission_file_/DropLowest.cpp", RIGHT)
    put(top, "Ann Lee_10001_assignsubmission_onlinetext_/onlinetext.html",
        "<p>see the file</p>\n")
    put(top, "Ann Lee_10002_assignsubmission_file_/drop_lowest.cpp", WRONG)
    # Moodle's download without a folder for each student.
    put(top, "Eva Stone_10003_assignsubmission_file_drop_lowest.cpp", RIGHT)
    put(top, "oneilmaryann_41001_9000_drop_lowest.cpp", WRONG)
    put(top, "oneilmaryann_LATE_41001_9001_drop_lowest-1.cpp", RIGHT)
    put(top, "parkbo_52001_8001_drop_lowest.cpp",
        '#include "scores.h"\n' + RIGHT)
    put(top, "parkbo_52001_8001_scores-1.h", "// the scores\n")
    for date, text in (("2026-12-02-08-00-00", RIGHT),
                       ("2026-12-01-22-15-30", WRONG)):
        put(top, "Assignment 7_jsmith_attempt_%s_drop_lowest.cpp" % date,
            text)
        put(top, "Assignment 7_jsmith_attempt_%s.txt" % date,
            RECEIPT % date)
    # The older submission sorts last by its folder's name.
    put(top, "205-2001 - Omar Haddad - 1 December 2026 1015 PM/"
        "drop_lowest.cpp", WRONG)
    put(top, "104-2001 - Omar Haddad - 2 December 2026 0915 AM/"
        "drop_lowest.cpp", RIGHT)
    put(top, "index.html", "<html>the submissions</html>\n")
    put(top, "lab7-devsharma99/drop_lowest.cpp", RIGHT)
    put(top, "submission_333/drop_lowest.cpp", RIGHT)
    put(top, "submission_metadata.yml",
        "submission_333:\n  :submitters:\n  - :name: Gia Rossi\n"
        "    :sid: '3003'\n")
    make_zip(os.path.join(top, "Ben Ng.zip"),
             [("Ben Ng/drop_lowest.cpp", RIGHT)])
    put(top, "Cy Diaz.cpp", RIGHT)
    put(top, "grading notes.docx", "not a hand-in\n")


PASSED_OVER = [
    "passed over: grading notes.docx (not a student's folder, zip or "
    "source)",
    "passed over: oneilmaryann_41001_9000_drop_lowest.cpp (an earlier copy "
    "of drop_lowest.cpp)",
    "passed over: Assignment 7_jsmith_attempt_2026-12-01-22-15-30_drop_"
    "lowest.cpp (an older attempt of John Smith's; the latest, of "
    "2026-12-02-08-00-00, is graded)",
    "passed over: Assignment 7_jsmith_attempt_2026-12-01-22-15-30.txt (the "
    "receipt of an older attempt)",
    "passed over: 205-2001 - Omar Haddad - 1 December 2026 1015 PM (an "
    "older submission of Omar Haddad's; the latest, 104-2001 - Omar Haddad "
    "- 2 December 2026 0915 AM, is graded)",
]


def platforms(root):
    """Every platform's export with a roster of id, name, email and
    github_username: each student's own work on the roster's row, the
    older hand-ins named as passed over, no one else's work on a row."""
    top = os.path.join(root, "class")
    platforms_class(top)
    roster = put(root, "roster.csv", ROSTER)
    book = os.path.join(root, "book.csv")
    status, out, err = check("--class", top, "--roster", roster,
                             "--program", "drop_lowest", "--count=0",
                             "--gradebook", book, cwd=root)
    problems = lacks("graded with the roster", out, PASSED_OVER + [
        "nothing handed in: Nora Quinn"])
    if "not on the roster" in out or "index.html" in out:
        problems.append("a hand-in is said not to be on the roster, or "
                        "Brightspace's index.html passed over")
    try:
        with open(book, encoding="utf-8-sig", newline="") as f:
            rows = [(r["student"], r["id"], r["drop_lowest_status"])
                    for r in csv.DictReader(f)]
    except (OSError, KeyError) as error:
        rows = [str(error)]
    want = [("Ann Lee", "10001", "passed"), ("Ann Lee", "10002", "failed"),
            ("Eva Stone", "10003", "passed"),
            ("Mary Ann O'Neil", "555", "passed"), ("Bo Park", "556",
                                                   "passed"),
            ("John Smith", "777", "passed"), ("Omar Haddad", "888",
                                              "passed"),
            ("Dev Sharma", "999", "passed"), ("Gia Rossi", "3003", "passed"),
            ("Ben Ng", "111", "passed"), ("Cy Diaz", "112", "passed"),
            ("Nora Quinn", "222", "nothing handed in")]
    if rows != want:
        problems.append("the gradebook's rows are\n  %r\nnot\n  %r"
                        % (rows, want))
    # Without a roster, each is keyed by the export's id, or the name of
    # the entry at the top when the export gives none.
    status, listed, err = check("--class", top, "--list", cwd=root)
    problems += lacks("--list without a roster", listed, [
        "  10001: Ann Lee (Ann Lee_10001_assignsubmission_file_, Ann Lee_"
        "10001_assignsubmission_onlinetext_)",
        "  10002: Ann Lee (Ann Lee_10002_assignsubmission_file_)",
        "  10003: Eva Stone (Eva Stone_10003_assignsubmission_file_drop_"
        "lowest.cpp)",
        "  41001: oneilmaryann (oneilmaryann_LATE_41001_9001_drop_lowest-1"
        ".cpp)",
        "  52001: parkbo (parkbo_52001_8001_drop_lowest.cpp, parkbo_52001_"
        "8001_scores-1.h)",
        "  jsmith: John Smith (Assignment 7_jsmith_attempt_2026-12-02-08-"
        "00-00.txt, Assignment 7_jsmith_attempt_2026-12-02-08-00-00_drop_"
        "lowest.cpp)",
        "  2001: Omar Haddad (104-2001 - Omar Haddad - 2 December 2026 0915 "
        "AM)",
        "  lab7-devsharma99: lab7-devsharma99 (lab7-devsharma99)",
        "  3003: Gia Rossi (submission_333)",
        "  Ben Ng: Ben Ng (Ben Ng.zip)",
        "  Cy Diaz: Cy Diaz (Cy Diaz.cpp)",
        "  drop_lowest: %s: Ben Ng/drop_lowest.cpp" % os.path.join(
            top, "Ben Ng.zip")] + PASSED_OVER)
    if status != 0 or err:
        problems.append("--list: exit status %d, standard error %r"
                        % (status, err))
    if problems:
        problems.append("the report was:\n%s\n--list said:\n%s"
                        % (out, listed))
    return problems


def same_names(root):
    """Two students called Ann Lee (two ids) stay two; "Ann Lee" and "Lee
    Ann" each get their own row; a hand-in that fits two on the roster
    goes to neither; --student refuses a name two students have."""
    top = os.path.join(root, "names")
    put(top, "Ann Lee_10001_assignsubmission_file_/drop_lowest.cpp", RIGHT)
    put(top, "Ann Lee_10002_assignsubmission_file_/drop_lowest.cpp", WRONG)
    put(top, "Ann Lee/drop_lowest.cpp", RIGHT)
    put(top, "Lee Ann/drop_lowest.cpp", WRONG)
    problems = []
    status, out, err = check("--class", top, "--list")
    problems += lacks("two Ann Lees", out, [
        "  10001: Ann Lee (Ann Lee_10001_assignsubmission_file_)",
        "  10002: Ann Lee (Ann Lee_10002_assignsubmission_file_)",
        "  Ann Lee: Ann Lee (Ann Lee)", "  Lee Ann: Lee Ann (Lee Ann)"])
    status, out, err = check("--class", top, "--list", "--student", "10002")
    problems += lacks("--student 10002", out, [
        "1 student (key: name):",
        "  10002: Ann Lee (Ann Lee_10002_assignsubmission_file_)"])
    # The roster's ids are the institution's, not Moodle's.
    roster = put(root, "names.csv", "id,name\nS1,Ann Lee\nS2,Lee Ann\n"
                 "S3,Ann Lee\n")
    status, out, err = check("--class", top, "--list", "--roster", roster)
    problems += lacks("Ann Lee and Lee Ann on a roster", out, [
        "  S2: Lee Ann (Lee Ann)", "  S1: Ann Lee", "  S3: Ann Lee",
        "given to no one on the roster: Ann Lee (10001) fits Ann Lee (S1) "
        "and Ann Lee (S3) alike",
        "given to no one on the roster: Ann Lee fits Ann Lee (S1) and Ann "
        "Lee (S3) alike",
        "nothing handed in: Ann Lee", "not on the roster: Ann Lee"])
    if problems:
        problems.append("--list said:\n" + out)
    roster = put(root, "names2.csv", "id,name\nS1,Ann Lee\nS2,Lee Ann\n")
    status, out, err = check("--class", top, "--list", "--roster", roster)
    problems += lacks("one Ann Lee on a roster, two in the export", out, [
        "  S2: Lee Ann (Lee Ann)", "  S1: Ann Lee",
        "given to no one on the roster: Ann Lee, Ann Lee (10001) and Ann "
        "Lee (10002) each fit Ann Lee (S1)"])
    both = os.path.join(root, "both")
    put(both, "Ann Lee_10001_assignsubmission_file_/drop_lowest.cpp", RIGHT)
    put(both, "Ann Lee_10002_assignsubmission_file_/drop_lowest.cpp", WRONG)
    status, out, err = check("--class", both, "--list", "--student",
                             "Ann Lee")
    if status != 2 or "10001" not in err or "10002" not in err or out:
        problems.append("--student Ann Lee of two: exit status %d, %r %r"
                        % (status, out, err))
    return problems


# (what, the roster, lines --list must print, or the error it must give).
ROSTERS = [
    ("Canvas's gradebook export",
     "Student,ID,SIS User ID,SIS Login ID,Section,Assignment 7 (1234)\n"
     "    Points Possible,,,,,10\n"
     "\"O'Neil, Mary Ann\",41001,S555,moneil,Sec 1,\n"
     "\"Park, Bo\",52001,S556,bpark,Sec 1,\n"
     "\"Student, Test\",99999,,,Sec 1,\n",
     ["  S555: O'Neil, Mary Ann (oneilmaryann_LATE_41001_9001_drop_lowest-"
      "1.cpp)",
      "  S556: Park, Bo (parkbo_52001_8001_drop_lowest.cpp, parkbo_52001_"
      "8001_scores-1.h)", "not on the roster: John Smith"]),
    ("last and first names in columns",
     "Last Name,First Name,Student ID,Email\nHaddad,Omar,888,o@school.org\n"
     "Smith,John,777,j@school.org\n",
     ["  888: Omar Haddad (104-2001 - Omar Haddad - 2 December 2026 0915 "
      "AM)",
      "  777: John Smith (Assignment 7_jsmith_attempt_2026-12-02-08-00-00"
      ".txt, Assignment 7_jsmith_attempt_2026-12-02-08-00-00_drop_lowest"
      ".cpp)"]),
    ("semicolons", "Student ID;Full Name\n3003;Gia Rossi\n111;Ben Ng\n",
     ["  3003: Gia Rossi (submission_333)", "  111: Ben Ng (Ben Ng.zip)"]),
    ("a username for Blackboard's export",
     "Number\tName\tUsername\n5\tJ. Smith\tjsmith\n",
     ["  5: J. Smith (Assignment 7_jsmith_attempt_2026-12-02-08-00-00.txt, "
      "Assignment 7_jsmith_attempt_2026-12-02-08-00-00_drop_lowest.cpp)"]),
    ("columns that say nothing of who the students are",
     "Pupil,Mark\nAnn,B\n",
     "check: --roster %s: the roster's columns (Pupil, Mark) are not "
     "understood: it needs an id column (id, student id, sis user id, "
     "number or identifier) or a username or email column, and a name "
     "column (name, student, full name, or first name and last name)\n"
     "(check --help tells how it is called)\n"),
]


def rosters(root):
    """Rosters as courses export them read by their columns; one whose
    columns are not understood refused, naming the columns expected."""
    top = os.path.join(root, "class")
    if not os.path.isdir(top):
        platforms_class(top)
    problems = []
    for n, (what, text, want) in enumerate(ROSTERS):
        roster = put(root, "roster-%d.csv" % n, text)
        status, out, err = check("--class", top, "--list", "--roster",
                                 roster)
        if isinstance(want, str):
            want = want % roster
            if (status, out, err) != (2, "", want):
                problems.append("%s: exit status %d, %r %r, expected 2 and "
                                "%r" % (what, status, out, err, want))
        else:
            problems += ["%s\n%s" % (p, out) for p in lacks(what, out, want)]
    return problems


def big_member(root):
    """An IDE project's zip whose first member is past what a zip may hold:
    that member is named and skipped, the source after it unpacked, and
    what the feedback says is what was graded."""
    top = os.path.join(root, "zipped")
    os.makedirs(top)
    make_zip(os.path.join(top, "Eve Moss.zip"), [
        ("DropLowest/Debug/DropLowest.ilk", b"\0" * (65 << 20)),
        ("DropLowest/DropLowest.cpp", RIGHT)])
    feedback = os.path.join(root, "feedback")
    status, out, err = check("--class", top, "--program", "drop_lowest",
                             "--count=0", "--feedback", feedback, cwd=root)
    problems = lacks("a zip with a big member first", out, [
        "Eve Moss.zip: left out of the zip: DropLowest/Debug/DropLowest.ilk "
        "(more than the 64 MiB a zip may hold)",
        "Eve Moss: 10 of 10 points; 1 passed"])
    if problems:
        problems.append("the report was:\n" + out + err)
    return problems


def lists_without_running(root):
    """--list builds and runs nothing (here no compiler is on the PATH):
    a source that only running it would tell is said to be so, and the
    status is 0."""
    top = os.path.join(root, "listed")
    put(top, "jo/homework.cpp", "int main() { return 0; }\n")
    put(top, "kai/DropLowest.cpp", RIGHT)
    bare = os.path.join(root, "bare")
    os.makedirs(bare)
    os.symlink(sys.executable, os.path.join(bare, "python3"))
    status, out, err = check("--class", top, "--list", "--program",
                             "drop_lowest",
                             env=dict(os.environ, PATH=bare))
    problems = lacks("--list", out, [
        "  jo: jo (jo)", "  kai: kai (kai)",
        "  drop_lowest: %s (by its name)" % os.path.join(
            top, "kai", "DropLowest.cpp"),
        "  not found by name or words: drop_lowest",
        "  only running these would tell which they are:",
        "    %s" % os.path.join(top, "jo", "homework.cpp")])
    if status != 0 or err:
        problems.append("--list: exit status %d, standard error %r"
                        % (status, err))
    if problems:
        problems.append("--list said:\n" + out)
    return problems


def main():
    root = tempfile.mkdtemp(prefix="grader-platforms-")
    results = []
    try:
        for name, test in (("every platform's export", platforms),
                           ("students of one name", same_names),
                           ("rosters as courses export them", rosters),
                           ("a zip with a big member first", big_member),
                           ("--list runs nothing", lists_without_running)):
            try:
                problems = test(root)
            except Exception as error:
                problems = ["raised %s: %s" % (type(error).__name__, error)]
            results.append((name, problems))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
