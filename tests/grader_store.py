#!/usr/bin/env python3
"""Checks the store of a class's records that the grader keeps beside
each output (FILE.records.json): a class of three is checked, then one
student, mended, is checked again with --student, and every output
holds the two others byte for byte as they were and the one checked
again replaced where it stood; a run of another mode is refused for
each output alone, changing nothing; two students of one name are kept
apart in every output and merged by key; a feedback folder used again
keeps no file of a student who left the class, and keeps the teacher's
own.  The class is made at test time from the project's own right
source, one with a mistake and one that does not compile.
"""

import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile

import harness  # noqa: F401 (makes the grader's modules importable)
import grading  # noqa: E402
import options  # noqa: E402
import records  # noqa: E402
import reporters  # noqa: E402

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = harness.TOP
CHECK = os.path.join(TOP, "grader", "check")
with open(os.path.join(TOP, "test_scores", "drop_lowest",
                       "drop_lowest.cpp")) as f:
    RIGHT = f.read()
BROKEN = "int main() { x }\n"
# getLowest never looks at the last score: its checks fail, each with a
# record of what the run showed, which the store must hold too.
WRONG = RIGHT.replace("for (int i = 1; i < size; i++)",
                      "for (int i = 1; i < size - 1; i++)")
# The outputs, each with its option, and how each student's part of it is
# found: a CSV's rows by their first cell, the page's rows and missing
# lines by their name, a feedback file by its name.
OUTPUTS = [("--csv", "grades.csv"), ("--gradebook", "book.csv"),
           ("--html", "grades.html"), ("--feedback", "feedback")]
FAST = ["--program", "drop_lowest", "--count=0"]


def put(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def check(cwd, *words):
    proc = subprocess.run([CHECK] + list(words), cwd=cwd,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def outputs():
    return [w for option, name in OUTPUTS for w in (option, name)]


def written(work):
    """Every file the grader wrote in `work`, but for the stores: {path:
    bytes}."""
    found = {}
    for folder, _, names in os.walk(work):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, work)] = f.read()
    return found


def parts(files, student):
    """What each output holds of `student`, and of everyone else, in
    order: {output: (the student's part, the others' parts)}."""
    got = {}
    for name in ("grades.csv", "book.csv"):
        rows = files[name].decode("utf-8-sig").splitlines()
        got[name] = ([r for r in rows if r.startswith(student + ",")],
                     [r for r in rows if not r.startswith(student + ",")])
    page = files["grades.html"].decode("utf-8")
    rows = re.findall(r'<tr data-student="([^"]*)">.*?</tr>', page, re.S)
    whole = re.findall(r'<tr data-student="[^"]*">.*?</tr>', page, re.S)
    got["grades.html"] = ([w for r, w in zip(rows, whole) if r == student],
                          [w for r, w in zip(rows, whole) if r != student],
                          rows)
    mine = os.path.join("feedback", student + ".txt")
    got["feedback"] = ([files.get(mine)], sorted(
        (k, v) for k, v in files.items()
        if k.startswith("feedback" + os.sep) and k != mine))
    return got


def merged(root):
    """cy, whose source did not compile, mends it and is checked again
    alone: each output replaces her part where it stood and keeps ann's
    and ben's (whose checks failed) byte for byte."""
    top = os.path.join(root, "class")
    for name, source in (("ann", RIGHT), ("ben", WRONG), ("cy", BROKEN)):
        put(os.path.join(top, name, "drop_lowest.cpp"), source)
    work = os.path.join(root, "work")
    os.makedirs(work)
    status, out = check(work, "--class", top, *(FAST + outputs()))
    problems = []
    if status != 1 or "cy: 0 of 10 points; does not compile" not in out:
        return ["the class: exit status %d:\n%s" % (status, out)]
    before = written(work)
    stores = sorted(n for n in before if n.endswith(".records.json"))
    if stores != sorted(n + ".records.json" for _, n in OUTPUTS):
        problems.append("the stores beside the outputs are %r" % stores)
    put(os.path.join(top, "cy", "drop_lowest.cpp"), RIGHT)
    status, again = check(work, "--class", top, "--student", "cy",
                          *(FAST + outputs()))
    if status != 0 or "cy: 10 of 10 points; 1 passed" not in again:
        return problems + ["cy checked again: exit status %d:\n%s"
                           % (status, again)]
    after = written(work)
    old, new = parts(before, "cy"), parts(after, "cy")
    for name, _ in [(n, o) for o, n in OUTPUTS]:
        if new[name][1] != old[name][1]:
            problems.append("%s: the other students' part changed:\n%r\n"
                            "became\n%r" % (name, old[name][1],
                                            new[name][1]))
        if new[name][0] == old[name][0] or None in new[name][0] or \
                len(new[name][0]) != 1:
            problems.append("%s: cy's part is %r, was %r"
                            % (name, new[name][0], old[name][0]))
    if new["grades.html"][2] != ["ann", "ben", "cy"]:
        problems.append("the page's rows are %r" % (new["grades.html"][2],))
    for name in ("grades.csv", "book.csv"):
        if [r.split(",")[0] for r in after[name].decode(
                "utf-8-sig").splitlines()[1:]] != ["ann", "ben", "cy"]:
            problems.append("%s's rows are in the order:\n%s" % (
                name, after[name].decode("utf-8-sig")))
    if "passed" not in (new["grades.csv"][0] or [""])[0]:
        problems.append("cy's CSV row: %r" % new["grades.csv"][0])
    problems += refused(top, work, after)
    return problems


def refused(top, work, before):
    """A run of another mode (--sanitize) or of other programs, given any
    one output alone, is refused in the page's words, naming that file,
    and nothing is written."""
    problems = []
    for option, name in OUTPUTS:
        done = "made" if option == "--html" else "written"
        for more, said in (
                (["--sanitize"],
                 "check: --student: %s says its students were checked with "
                 "--timeout=5, and this run would be checked with "
                 "--sanitize --timeout=5; check again with the options it "
                 "was %s with\n" % (name, done)),
                (["--program", "pin_compare"],
                 "check: --student: %s was %s for the programs drop_lowest, "
                 "and this run checks drop_lowest, pin_compare; check again "
                 "with --program drop_lowest\n" % (name, done))):
            status, out = check(work, "--class", top, "--student", "ann",
                                *(FAST + more + [option, name]))
            if status != 2 or not out.startswith(said) or \
                    written(work) != before:
                problems.append("%s %s with %s: exit status %d:\n%s" % (
                    option, name, " ".join(more), status, out))
    # A store cut short is said to be so, not taken for none at all.
    spoilt = work + "-spoilt"
    shutil.copytree(work, spoilt)
    with open(os.path.join(spoilt, "grades.csv.records.json"), "w") as f:
        f.write('{"format": ')
    status, out = check(spoilt, "--class", top, "--student", "ann",
                        *(FAST + ["--csv", "grades.csv"]))
    if status != 2 or not out.startswith(
            "check: --student: the store of grades.csv's students' records "
            "(grades.csv.records.json) cannot be read"):
        problems.append("a store cut short: exit status %d:\n%s"
                        % (status, out))
    return problems


def settings(folder, work, *more):
    return options.settings(options.parser().parse_args(
        ["--class", folder, "--program", "drop_lowest"] + [
            w for option, name in OUTPUTS
            for w in (option, os.path.join(work, name))] + list(more)))


def result(status):
    return grading.ProgramResult("drop_lowest", "drop_lowest.cpp", status)


def told(settings_made, students):
    """The outputs the settings ask for, told of the students (Checked)
    as a run tells them."""
    made = reporters.attached(settings_made, ["drop_lowest"],
                              ["--class", "class"])
    for reporter in made:
        reporter.start([s.name for s in students])
    for one in students:
        for reporter in made:
            reporter.student(one)
    for reporter in made:
        reporter.end(students, 1.0)


def ann(number, status):
    return reporters.Checked("Ann Lee", [result(status)], number,
                             key=number)


def same_name(root):
    """Two students named Ann Lee, told apart by their ids: two rows of the
    CSV, the gradebook and the page, two feedback files named with their
    ids; one of them checked again is merged by her key alone.  A name
    that clashes only once a second Ann Lee comes moves her file."""
    folder = os.path.join(root, "named")
    work = os.path.join(root, "named-work")
    os.makedirs(folder)
    os.makedirs(work)
    problems = []
    told(settings(folder, work), [ann("10001", records.PASSED)])
    if sorted(os.listdir(os.path.join(work, "feedback"))) != ["Ann Lee.txt"]:
        problems.append("one Ann Lee's feedback: %r" % os.listdir(
            os.path.join(work, "feedback")))
    told(settings(folder, work, "--student", "10002"),
         [ann("10002", records.NO_BUILD)])
    told(settings(folder, work, "--student", "10001"),
         [ann("10001", records.FAILED)])
    files = sorted(os.listdir(os.path.join(work, "feedback")))
    if files != ["Ann Lee (10001).txt", "Ann Lee (10002).txt"]:
        problems.append("two Ann Lees' feedback files are %r" % files)
    for number, status in (("10001", "failed"),
                           ("10002", "does not compile")):
        path = os.path.join(work, "feedback", "Ann Lee (%s).txt" % number)
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError as error:
            text = str(error)
        if "FAIL drop_lowest: " not in text or (
                "does not compile" in text) != (status != "failed"):
            problems.append("%s:\n%s" % (path, text))
    with open(os.path.join(work, "grades.csv"), encoding="utf-8") as f:
        rows = [(r["student"], r["status"]) for r in csv.DictReader(f)]
    if rows != [("Ann Lee", "failed"), ("Ann Lee", "does not compile")]:
        problems.append("the CSV's rows are %r" % rows)
    with open(os.path.join(work, "book.csv"), encoding="utf-8-sig") as f:
        rows = [(r["student"], r["id"], r["drop_lowest_status"])
                for r in csv.DictReader(f)]
    if rows != [("Ann Lee", "10001", "failed"),
                ("Ann Lee", "10002", "does not compile")]:
        problems.append("the gradebook's rows are %r" % rows)
    with open(os.path.join(work, "grades.html"), encoding="utf-8") as f:
        cells = re.findall(r'<tr data-student="Ann Lee"><th scope="row">'
                           r'Ann Lee</th><td>0</td><td class="([^"]*)"',
                           f.read())
    if cells != ["failed", "does-not-compile"]:
        problems.append("the page's rows of Ann Lee are of %r" % cells)
    return problems


def reused(root):
    """A feedback folder used again for a class that ben has left: his
    file, which the grader wrote, is gone; the teacher's own note in the
    folder stays."""
    top = os.path.join(root, "again")
    for name in ("ann", "ben"):
        put(os.path.join(top, name, "drop_lowest.cpp"), RIGHT)
    work = os.path.join(root, "again-work")
    os.makedirs(work)
    words = ["--class", top, "--feedback", "feedback"] + FAST
    status, out = check(work, *words)
    put(os.path.join(work, "feedback", "my notes.txt"), "to do\n")
    shutil.rmtree(os.path.join(top, "ben"))
    put(os.path.join(top, "cy", "drop_lowest.cpp"), RIGHT)
    status, again = check(work, *words)
    files = sorted(os.listdir(os.path.join(work, "feedback")))
    if files != ["ann.txt", "cy.txt", "my notes.txt"]:
        return ["the feedback folder used again holds %r:\n%s\n%s"
                % (files, out, again)]
    return []


def main():
    root = tempfile.mkdtemp(prefix="grader-store-")
    checks = [("--student merged into every output", merged),
              ("two students of one name", same_name),
              ("a feedback folder used again", reused)]
    failed = 0
    try:
        for name, run in checks:
            problems = run(root)
            if problems:
                failed += 1
                print("FAIL " + name)
                for problem in problems:
                    print("  " + problem.replace("\n", "\n  "))
            else:
                print("ok   " + name)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
