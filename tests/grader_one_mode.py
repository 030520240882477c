#!/usr/bin/env python3
"""Checks that one hand-in gets one grade however it is graded: with a
memory error only valgrind sees and one only the sanitizers see, it is
graded alike by the class run in the mode the grader's page gives for a
grade, by GitHub Classroom's workflow's own command in a student's
repository, and by Gradescope's run_autograder with its own options.
BIN is the folder of the built programs.

  python3 tests/grader_one_mode.py BIN
"""

import csv
import os
import re
import shlex
import shutil
import sys
import tempfile

import harness
from output_files import (CHECK, GRADER, POINTS, TOP, WORKFLOW, Results,
                          autograder_root, bin_folder, decode_github_output,
                          environment, run, run_autograder, run_each,
                          student)

# Two programs each with a memory error that leaves the output right: one
# that only valgrind sees (an unset value compared), one that only the
# sanitizers see (a read past a table's end).  Each mode of checking gives
# the pair other points.
ONE_MODE = {
    "element_show": ("    for (int i = 0; i < ARR_LEN; i++)\n",
                     "    int unset;\n    if (unset == 7)\n"
                     "        std::cout << \"\";\n"),
    "table_show": ('    std::cout << " The contents',
                   "    volatile int past = table2[TBL2_ROWS][0];\n"
                   "    (void)past;\n")}


def one_mode_sources():
    """The sources of ONE_MODE, each the program's own with its error."""
    made = {}
    for program, (before, added) in ONE_MODE.items():
        with open(os.path.join(TOP, harness.FOLDERS[program],
                               program + ".cpp"), encoding="utf-8") as f:
            text = f.read()
        if before not in text:
            raise RuntimeError("%s.cpp no longer holds %r" % (program,
                                                              before))
        made[program + ".cpp"] = text.replace(before, added + before, 1)
    return made


def graded_with(text):
    """The words after grader/check in the first step of a workflow's
    `text` that runs it with --github-classroom, or None."""
    for line in text.splitlines():
        if line.strip().startswith("#") or "run:" not in line:
            continue
        words = shlex.split(line.split("run:", 1)[1])
        if "--github-classroom" in words:
            for k, word in enumerate(words):
                if word.endswith("grader/check"):
                    return words[k + 1:]
    return None


def check_one_mode(root, bin_dir):
    """One hand-in, with a memory error only valgrind sees and one only the
    sanitizers see, gets the same points from the class run in the mode
    the grader's page gives for a grade, from the workflow's own command
    in a student's repository, and from run_autograder as it is, each
    program's memory error costing its share."""
    with open(os.path.join(GRADER, "README.md"), encoding="utf-8") as f:
        recommended = re.search(r"For a grade, use\s+`([^`]+)`", f.read())
    if not recommended:
        return ["the grader's page says no mode for a grade"]
    mode = recommended.group(1).split()
    sources = one_mode_sources()
    wanted = POINTS * (1 - 0.25)
    problems = []
    scores = {}
    # The class run.
    folder = os.path.join(root, "one_mode")
    student(folder, "mo", bin_dir, {}, sources)
    table = os.path.join(root, "one_mode.csv")
    out, _ = run([CHECK, "--class", folder, "--csv", table] + mode
                 + ["--program=%s" % p for p in ONE_MODE])
    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    scores["the class run with %s" % " ".join(mode)] = {
        r["program"]: float(r["score"]) for r in rows}
    # The workflow's command, as the workflow runs it, in a student's
    # repository with the grader committed beside the programs.
    with open(WORKFLOW, encoding="utf-8") as f:
        words = graded_with(f.read())
    if words is None:
        return ["the workflow runs no grader/check --github-classroom"]
    repo = os.path.join(root, "one_mode_repository")
    shutil.copytree(GRADER, os.path.join(repo, "grader"),
                    ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
    shutil.copytree(os.path.join(TOP, "array_passing", "common"),
                    os.path.join(repo, "array_passing", "common"))
    for name, text in sources.items():
        with open(os.path.join(repo, name), "w", encoding="utf-8") as f:
            f.write(text)
    output_file = os.path.join(root, "github_output_one_mode")
    said, status = run([sys.executable, os.path.join("grader", "check")]
                       + words, environment(GITHUB_OUTPUT=output_file),
                       cwd=repo)
    try:
        data, _, _ = decode_github_output(output_file)
        scores["the workflow (%s)" % " ".join(words)] = {
            t["name"]: t["score"] for t in data["tests"]}
    except (OSError, ValueError, KeyError) as error:
        problems.append("the workflow: exit status %d, %s:\n%s"
                        % (status, error, said))
    # run_autograder with its own options.
    autograder, _ = autograder_root(root, "autograder_one_mode")
    for name, text in sources.items():
        with open(os.path.join(autograder, "submission", name), "w",
                  encoding="utf-8") as f:
            f.write(text)
    data, more, said = run_autograder(autograder)
    if data is None:
        problems += ["run_autograder: %s" % p for p in more + [said]]
    else:
        scores["run_autograder"] = {t["name"]: t["score"]
                                    for t in data["tests"]}
    for how, got in scores.items():
        got = {p: got.get(p) for p in ONE_MODE}
        if got != {p: wanted for p in ONE_MODE}:
            problems.append("%s gives %r, expected %g for each"
                            % (how, got, wanted))
    if problems:
        problems.append("the class run printed:\n" + out)
    return problems


def main():
    bin_dir = bin_folder("grader_one_mode.py")
    results = Results()
    with tempfile.TemporaryDirectory(prefix="grader-one-mode-") as root:
        run_each(results, root, bin_dir, [
                ("one mode: the class run for a grade, the workflow and "
                 "run_autograder give one hand-in the same points",
                 check_one_mode)])
    return results.status()


if __name__ == "__main__":
    sys.exit(main())
