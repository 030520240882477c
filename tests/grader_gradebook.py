#!/usr/bin/env python3
"""Checks the gradebook that grader/check writes of a class whose zeros
differ (a program that hangs, a wrong one in a zip, none at all, one that
does not compile): its columns, each program's status after them, each
student's own time checked, and the page's rerun command for a zip's
program, run as the page says.  BIN is the folder of the built programs.

  python3 tests/grader_gradebook.py BIN
"""

import csv
import html
import os
import re
import sys
import tempfile
import zipfile

from output_files import (BROKEN_SOURCE, CHECK, FAST, WRONG_SOURCE, Results,
                          bin_folder, run, run_each, student)

HANG_SOURCE = "int main() { for (;;) {} }\n"


def check_gradebook_statuses(root, bin_dir):
    """A class whose zeros differ: a program that hangs, a wrong one in a
    zip, none at all, one that does not compile.  The gradebook keeps its
    columns and adds each program's status after them; each student's
    "checked" is their own (the one after the hang, a second later at
    least); the page's rerun command, which cannot name the folder the zip
    was unpacked into (removed at the end), says to unpack the zip, and
    run so, fails as the page says."""
    folder = os.path.join(root, "zeros")
    student(folder, "a_hang", bin_dir, {}, {"drop_lowest.cpp": HANG_SOURCE})
    os.makedirs(os.path.join(folder, "b_zip"))
    zipped = os.path.join(folder, "b_zip", "handin.zip")
    with zipfile.ZipFile(zipped, "w") as z:
        z.writestr("work/drop_lowest.cpp", WRONG_SOURCE)
    os.makedirs(os.path.join(folder, "c_none"))
    student(folder, "d_broken", bin_dir, {},
            {"drop_lowest.cpp": BROKEN_SOURCE})
    book = os.path.join(root, "zeros.csv")
    page = os.path.join(root, "zeros.html")
    # A timeout that a busy machine's slow start does not reach, but that
    # keeps the hang short.
    out, status = run([CHECK, "--class", folder, "--program", "drop_lowest",
                       "--timeout=3", "--gradebook", book, "--html", page]
                      + FAST)
    problems = []
    with open(book, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    if rows[0] != ["student", "id", "total", "max_score", "drop_lowest",
                   "mode", "checked", "drop_lowest_status"]:
        problems.append("the gradebook's header is %r" % rows[0])
    got = [(r[0], r[2], r[4], r[5], r[7]) for r in rows[1:]]
    mode = "checked with --timeout=3"
    wanted = [("a_hang", "0", "0", mode, "timed out"),
              ("b_zip", "0", "0", mode, "failed"),
              ("c_none", "0", "0", mode, "missing"),
              ("d_broken", "0", "0", mode, "does not compile")]
    if got != wanted:
        problems.append("the gradebook's rows are %r, expected %r"
                        % (got, wanted))
    times = [r[6] for r in rows[1:]]
    if len(times) != 4 or not all(re.match(
            r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$", t) for t in times) \
            or not times[0] < times[1] <= times[2] <= times[3]:
        problems.append("the students' times checked are %r: the one "
                        "after the hang is not later" % times)
    with open(page, encoding="utf-8") as f:
        text = html.unescape(f.read())
    if "grader-handins-" in text:
        problems.append("the page names the grader's own folder")
    rerun = re.search(r"to run this check again, in a folder where (.*) is "
                      r"unpacked:\n +(.*) drop_lowest work/drop_lowest\.cpp "
                      r"--timeout=3 --case '([^']+)'\n", text)
    if not rerun or rerun.group(1) != zipped or rerun.group(2) != CHECK:
        problems.append("b_zip's rerun command on the page:\n%s" % "\n".join(
            line for line in text.splitlines() if "again" in line))
    else:
        unpacked = os.path.join(root, "b_zip_unpacked")
        with zipfile.ZipFile(zipped) as z:
            z.extractall(unpacked)
        again, status = run([CHECK, "drop_lowest", "work/drop_lowest.cpp",
                             "--timeout=3", "--case", rerun.group(3)],
                            cwd=unpacked)
        if status != 1 or "FAIL %s" % rerun.group(3) not in again:
            problems.append("the rerun command, run in the unpacked zip: "
                            "exit status %d:\n%s" % (status, again))
    if problems:
        problems.append("the report was:\n" + out)
    return problems


def main():
    bin_dir = bin_folder("grader_gradebook.py")
    results = Results()
    with tempfile.TemporaryDirectory(prefix="grader-gradebook-") as root:
        run_each(results, root, bin_dir, [
                ("gradebook: what each 0 is, and when each student was "
                 "checked; a zip's rerun command", check_gradebook_statuses)])
    return results.status()


if __name__ == "__main__":
    sys.exit(main())
