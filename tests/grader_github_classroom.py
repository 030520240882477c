#!/usr/bin/env python3
"""Checks the result GitHub Classroom's reporter reads, as grader/check
--github-classroom appends it to $GITHUB_OUTPUT: for a student's folder
(exit status 0 though programs fail, the file's earlier lines kept,
rerun commands relative), cut to fit when every report is long, an error
without GITHUB_OUTPUT, the workflow's names in agreement, and a
student's repository in the project's layout, where a known mistake is
named by nothing from the student's own sources but is named from a
teacher's .grader checkout.  BIN is the folder of the built programs.

  python3 tests/grader_github_classroom.py BIN
"""

import json
import os
import re
import shutil
import sys
import tempfile

import harness
from output_files import (CHECK, FAST, GRADER, POINTS, PROGRAMS, TOP,
                          UNNAMED, WORKFLOW, MISTAKE, Results, bin_folder,
                          decode_github_output, environment, make_class,
                          mistake_source, mistakes, run, run_each, student)


def check_github_object(data, want):
    """`want` is each program's "pass" or "fail"."""
    problems = []
    if data.get("version") != 1:
        problems.append("version %r, expected 1" % data.get("version"))
    every = "pass" if all(s == "pass" for s in want.values()) else "fail"
    if data.get("status") != every:
        problems.append("status %r, expected %r" % (data.get("status"),
                                                    every))
    if data.get("max_score") != POINTS * len(PROGRAMS):
        problems.append("max_score %r, expected %d"
                        % (data.get("max_score"), POINTS * len(PROGRAMS)))
    tests = data.get("tests") or []
    if [t.get("name") for t in tests] != PROGRAMS:
        return problems + ["tests %r, expected one per program" % tests]
    for test in tests:
        where = "%s: " % test["name"]
        keys = {"name", "status", "message", "score", "max_score"}
        if not keys <= set(test):
            problems.append(where + "lacks %s" % sorted(keys - set(test)))
            continue
        if test["status"] != want[test["name"]]:
            problems.append(where + "status %r, expected %r; its message:\n%s"
                            % (test["status"], want[test["name"]],
                               test["message"][:3000]))
        if test["max_score"] != POINTS or not isinstance(
                test["score"], (int, float)):
            problems.append(where + "score %r of %r" % (test["score"],
                                                         test["max_score"]))
        elif (test["score"] == POINTS) != (test["status"] == "pass"):
            problems.append(where + "score %r with status %r"
                            % (test["score"], test["status"]))
        if test["status"] == "fail" and "FAIL" not in test["message"] \
                and "missing" not in test["message"]:
            problems.append(where + "the message is not the failure "
                            "report:\n" + test["message"])
    return problems


def check_github_classroom(root, bin_dir):
    """bob's folder: status 0 though programs fail, the line appended."""
    bob = os.path.join(root, "class", "bob")
    output_file = os.path.join(root, "github_output")
    with open(output_file, "w") as f:
        f.write("earlier=kept\n")
    out, status = run([CHECK, bob, "--github-classroom"] + FAST,
                      environment(GITHUB_OUTPUT=output_file))
    if status != 0:
        return ["exit status %d, expected 0:\n%s" % (status, out)]
    try:
        data, others, _ = decode_github_output(output_file)
    except ValueError as error:
        return ["the output file: %s" % error]
    problems = []
    if others != ["earlier=kept"]:
        problems.append("the file's earlier lines became %r" % others)
    want = {p: "pass" for p in PROGRAMS}
    want["array_double"] = want["pin_compare"] = "fail"
    # A student runs a rerun command from the top of their repository, so
    # it is written with relative paths.
    reruns = [line.strip() for t in data.get("tests", [])
              for line in t.get("message", "").splitlines()
              if line.strip().endswith("'") and " --case " in line]
    if not reruns or any(line.startswith("/") for line in reruns):
        problems.append("rerun commands not relative: %r" % reruns[:2])
    return problems + check_github_object(data, want)


def check_github_size(root, bin_dir):
    """Every program wrong: the reports are cut to fit in the environment
    variable the reporter step gets, and still start with the summary."""
    folder = student(root, "everything_wrong", bin_dir,
                     {p: "pin_compare" if p == "table_show" else "table_show"
                      for p in PROGRAMS})
    output_file = os.path.join(root, "github_output_large")
    out, status = run([CHECK, folder, "--github-classroom"] + FAST,
                      environment(GITHUB_OUTPUT=output_file))
    if status != 0:
        return ["exit status %d, expected 0:\n%s" % (status, out)]
    data, _, size = decode_github_output(output_file)
    problems = check_github_object(data, {p: "fail" for p in PROGRAMS})
    # The grader keeps it to 32 KiB, well below the 128 KiB that Linux
    # takes in one environment variable.
    if size > 32 * 1024:
        problems.append("the encoded result is %d characters" % size)
    cut = [t["name"] for t in data["tests"] if "left out" in t["message"]]
    if not cut:
        problems.append("no report was cut, so this check does not test "
                        "the cutting: give the programs more to fail")
    for test in data["tests"]:
        if not test["message"].startswith("FAIL %s: " % test["name"]):
            problems.append("%s: the message does not start with the "
                            "summary line:\n%s" % (test["name"],
                                                   test["message"][:300]))
    return problems


def check_no_github_output(root, bin_dir):
    bob = os.path.join(root, "class", "bob")
    out, status = run([CHECK, bob, "--github-classroom"] + FAST,
                      environment(GITHUB_OUTPUT=None))
    if status != 2 or "GITHUB_OUTPUT" not in out:
        return ["exit status %d, expected 2 and a word on $GITHUB_OUTPUT:\n%s"
                % (status, out)]
    return []


def check_workflow(root, bin_dir):
    """The workflow's step id, the reporter's variable and its runners
    agree, and the step runs grader/check with --github-classroom."""
    with open(WORKFLOW, encoding="utf-8") as f:
        text = f.read()
    problems = []
    step = re.search(r"^ +id: (\S+)\n(?:.*\n)*? +run: (.*--github-classroom"
                     r".*)$", text, re.M)
    if not step:
        return ["no step with an id runs grader/check --github-classroom"]
    name = step.group(1)
    variable = '%s_RESULTS: "${{steps.%s.outputs.result}}"' % (
        name.upper().replace("-", "_"), name)
    for wanted in ("classroom-resources/autograding-grading-reporter@v1",
                   variable, "runners: %s\n" % name, "grader/check .",
                   "apt-get install", "g++", "bubblewrap", "valgrind"):
        if wanted not in text:
            problems.append("the workflow lacks %r" % wanted)
    return problems


def check_github_names(root, bin_dir):
    """A student's repository in the project's layout, the grader and
    array_passing/common/ committed beside it, with array_double.cpp a
    known mistake: the programs' sources there are the student's, so
    nothing is named, the log says why, and the result is written with
    exit status 0.  Then the grader checked out in .grader from a
    teacher's repository that holds the programs' folders: it is named."""
    repo = os.path.join(root, "student_repository")
    shutil.copytree(GRADER, os.path.join(repo, "grader"),
                    ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
    shutil.copytree(os.path.join(TOP, "array_passing", "common"),
                    os.path.join(repo, "array_passing", "common"))
    mine = os.path.join(repo, harness.FOLDERS["array_double"])
    os.makedirs(mine)
    with open(os.path.join(mine, "array_double.cpp"), "w") as f:
        f.write(mistake_source())
    os.makedirs(os.path.join(repo, harness.FOLDERS["flat_rate_pay"]))
    shutil.copy(os.path.join(TOP, harness.FOLDERS["flat_rate_pay"],
                             "flat_rate_pay.cpp"),
                os.path.join(repo, harness.FOLDERS["flat_rate_pay"]))
    output_file = os.path.join(root, "github_output_names")
    out, status = run([sys.executable, os.path.join("grader", "check"), ".",
                       "--github-classroom"] + FAST,
                      environment(GITHUB_OUTPUT=output_file), cwd=repo)
    if status != 0:
        return ["exit status %d, expected 0:\n%s" % (status, out)]
    try:
        data, _, _ = decode_github_output(output_file)
    except (OSError, ValueError) as error:
        return ["the output file: %s\n%s" % (error, out)]
    want = {p: "fail" for p in PROGRAMS}
    want["flat_rate_pay"] = "pass"
    problems = check_github_object(data, want)
    if "looks like: " in json.dumps(data):
        problems.append("a mistake is named from the student's own source")
    if UNNAMED + "array_passing/array_double/array_double.cpp" not in out:
        problems.append("the log does not say why nothing is named:\n"
                        + out)
    if UNNAMED in json.dumps(data):
        problems.append("the student's result says why nothing is named")
    # The grader kept in the teacher's repository instead, checked out in
    # .grader with the programs' folders: the mistake is named.
    os.mkdir(os.path.join(repo, ".grader"))
    shutil.move(os.path.join(repo, "grader"),
                os.path.join(repo, ".grader", "grader"))
    for folder in set(harness.FOLDERS.values()):
        shutil.copytree(os.path.join(TOP, folder),
                        os.path.join(repo, ".grader", folder))
    shutil.copytree(os.path.join(TOP, "array_passing", "common"),
                    os.path.join(repo, ".grader", "array_passing", "common"))
    os.remove(os.path.join(repo, harness.FOLDERS["flat_rate_pay"],
                           "flat_rate_pay.cpp"))
    shutil.copy(os.path.join(bin_dir, "flat_rate_pay"), repo)
    os.remove(output_file)
    out, status = run([sys.executable, os.path.join(".grader", "grader",
                                                    "check"), ".",
                       "--github-classroom"] + FAST,
                      environment(GITHUB_OUTPUT=output_file), cwd=repo)
    try:
        data, _, _ = decode_github_output(output_file)
    except (OSError, ValueError) as error:
        return problems + ["from .grader: the output file: %s\n%s"
                           % (error, out)]
    more = check_github_object(data, want)
    looks = "looks like: " + mistakes.MISTAKES[MISTAKE].what
    if status != 0 or looks not in json.dumps(data) or UNNAMED in out:
        more.append("exit status %d; the mistake not named, or a note that "
                    "it is not:\n%s" % (status, out))
    return problems + ["from .grader: " + p for p in more]


def main():
    bin_dir = bin_folder("grader_github_classroom.py")
    results = Results()
    with tempfile.TemporaryDirectory(prefix="grader-github-") as root:
        make_class(root, bin_dir)
        run_each(results, root, bin_dir, [
                ("github classroom: result appended, exit status 0",
                 check_github_classroom),
                ("github classroom: long reports cut to fit",
                 check_github_size),
                ("github classroom: without GITHUB_OUTPUT, an error",
                 check_no_github_output),
                ("github classroom: the workflow's names agree",
                 check_workflow),
                ("github classroom: a student's repository names nothing "
                 "from the student's own sources", check_github_names)])
    return results.status()


if __name__ == "__main__":
    sys.exit(main())
