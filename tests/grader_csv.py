#!/usr/bin/env python3
"""Checks the CSV that grader/check writes of a class: one row per
student and program, in the class's order, each with its status, counts
and score.  BIN is the folder of the built programs.

  python3 tests/grader_csv.py BIN
"""

import csv
import sys
import tempfile

from output_files import (POINTS, PROGRAMS, RANDOM_PROGRAMS, Results,
                          bin_folder, class_run, expected_status)


def check_csv(rows):
    """One row per student and program, in the class's order."""
    problems = []
    header = ["student", "program", "status", "cases_passed", "cases_run",
              "random_passed", "random_run", "score", "max_score",
              "looks_like"]
    if not rows or rows[0] != header:
        return ["the first row is %r, expected %r"
                % (rows[0] if rows else None, header)]
    body = [dict(zip(header, r)) for r in rows[1:]]
    wanted = [(s, p) for s in ("alice", "bob", "carol") for p in PROGRAMS]
    got = [(r["student"], r["program"]) for r in body]
    if got != wanted:
        return ["rows for %r, expected one for each of %r" % (got, wanted)]
    for r in body:
        where = "%s, %s: " % (r["student"], r["program"])
        try:
            numbers = [float(r[k]) for k in header[3:-1]]
        except ValueError:
            problems.append(where + "a count or score is not a number: %r"
                            % r)
            continue
        cases, case_total, found, random_total, score, top = numbers
        status = expected_status(r["student"], r["program"])
        if r["status"] != status:
            problems.append(where + "status %r, expected %r"
                            % (r["status"], status))
        if top != POINTS or not 0 <= score <= POINTS:
            problems.append(where + "score %s of %s" % (score, top))
        if status == "passed":
            if not (cases == case_total > 0 and score == POINTS):
                problems.append(where + "passed, but %r" % r)
            if (random_total == 5) != (r["program"] in RANDOM_PROGRAMS) \
                    or found != random_total:
                problems.append(where + "random inputs %d of %d, expected "
                                "5 of 5 for the programs that read input, "
                                "else none" % (found, random_total))
        elif status == "failed":
            if not (cases < case_total and score < POINTS):
                problems.append(where + "failed, but %r" % r)
        elif score != 0:
            problems.append(where + "%s, but scored %s" % (status, score))
    return problems


def main():
    bin_dir = bin_folder("grader_csv.py")
    results = Results()
    with tempfile.TemporaryDirectory(prefix="grader-csv-") as root:
        files = class_run(root, bin_dir, ("csv",), results)
        if files is None:
            return 1
        with open(files["csv"], newline="", encoding="utf-8") as f:
            results.report("csv of a class", check_csv(list(csv.reader(f))))
    return results.status()


if __name__ == "__main__":
    sys.exit(main())
