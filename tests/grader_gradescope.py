#!/usr/bin/env python3
"""Checks Gradescope's results.json as grader/check writes it, for one
student (a class is refused), and as grader/gradescope/run_autograder
writes it in a folder laid out as Gradescope's /autograder, unpacked from
make_zip's zip: a built program and a source, a known mistake handed in
as array_double.cpp (named from make_zip's zip; from a zip without the
programs' sources named by nothing, the other programs graded as usual
and a note in the log alone), and a grader that fails.  BIN is the
folder of the built programs.

  python3 tests/grader_gradescope.py BIN
"""

import json
import os
import shutil
import sys
import tempfile
import zipfile

import harness
from output_files import (CHECK, FAST, GRADESCOPE, MISTAKE, POINTS, PROGRAMS,
                          RANDOM_PROGRAMS, UNNAMED, WRONG_SOURCE, Results,
                          autograder_root, bin_folder, make_class, mistakes,
                          mistake_source, run, run_autograder, run_each)


def check_gradescope(data, scores):
    """The shape of a results.json; `scores` is the programs' expected
    (status, score) (None for a score between 0 and 10).  A program with
    random inputs has a second test for them, worth 3 of its 10 points and
    shown after the due date."""
    problems = []
    if not isinstance(data.get("tests"), list):
        return ["no list of tests: %r" % data]
    for key in ("score", "execution_time"):
        if not isinstance(data.get(key), (int, float)):
            problems.append("%s is %r, not a number" % (key, data.get(key)))
    names = [t.get("name") for t in data["tests"]]
    wanted = [n for p in PROGRAMS for n in (
        [p, p + ": random inputs"] if p in RANDOM_PROGRAMS else [p])]
    if names != wanted:
        problems.append("tests %r, expected %r" % (names, wanted))
    total = 0
    for test in data["tests"]:
        where = "%s: " % test.get("name")
        keys = {"name", "score", "max_score", "status", "output",
                "output_format", "visibility"}
        if not keys <= set(test):
            problems.append(where + "lacks %s" % sorted(keys - set(test)))
            continue
        total += test["score"]
        program, _, part = test["name"].partition(": ")
        status, score = scores.get(program, ("failed", 0))
        most, visibility = POINTS, "visible"
        if part:
            most, visibility = 3, "after_due_date"
        elif program in RANDOM_PROGRAMS:
            most = 7
        if test["status"] != status or test["max_score"] != most \
                or test["output_format"] != "text" \
                or test["visibility"] != visibility:
            problems.append(where + "status %r of max_score %r (format %r, "
                            "visibility %r), expected %r of %d (text, %s)"
                            % (test["status"], test["max_score"],
                               test["output_format"], test["visibility"],
                               status, most, visibility))
        if score is None:
            if not 0 <= test["score"] <= most:
                problems.append(where + "score %r, expected some points"
                                % test["score"])
        elif abs(test["score"] - score * most / POINTS) > 1e-9:
            problems.append(where + "score %r, expected %r"
                            % (test["score"], score * most / POINTS))
        if status == "failed" and not part and not test["output"].startswith(
                ("FAIL ", "missing ")):
            problems.append(where + "the output is not the failure "
                            "report:\n" + test["output"])
    if isinstance(data.get("score"), (int, float)) \
            and abs(data["score"] - total) > 0.01:
        problems.append("score %r, but the tests' scores add up to %r"
                        % (data["score"], total))
    return problems


def bob_scores():
    scores = {p: ("passed", POINTS) for p in PROGRAMS}
    scores["array_double"] = ("failed", 0)
    scores["pin_compare"] = ("failed", 0)
    return scores


def check_make_zip(root, bin_dir):
    made = os.path.join(root, "autograder.zip")
    out, status = run([os.path.join(GRADESCOPE, "make_zip"), made], cwd=root)
    if status != 0:
        return ["exit status %d:\n%s" % (status, out)]
    with zipfile.ZipFile(made) as z:
        infos = {i.filename: i for i in z.infolist()}
    problems = []
    # The programs' own sources, which the known mistakes are made from.
    sources = ["%s/%s.cpp" % (harness.FOLDERS[p], p) for p in PROGRAMS]
    for name in ["setup.sh", "run_autograder", "grader/check",
                 "grader/cli.py", "grader/cases/table_show.py",
                 "array_passing/common/show_values.h",
                 "array_passing/common/show_values.cpp"] + sources:
        if name not in infos:
            problems.append("the zip lacks %s" % name)
    for name in ("setup.sh", "run_autograder", "grader/check"):
        if name in infos and not infos[name].external_attr >> 16 & 0o100:
            problems.append("%s is not executable in the zip" % name)
    junk = [n for n in infos if "__pycache__" in n or n.endswith(".pyc")]
    if junk:
        problems.append("the zip holds compiled Python: %s" % junk)
    return problems


def check_run_autograder(root, bin_dir):
    """A submission of a right built program and a wrong source: one test
    per program, the source built and its report shown."""
    folder, _ = autograder_root(root, "autograder")
    submission = os.path.join(folder, "submission")
    shutil.copy(os.path.join(bin_dir, "flat_rate_pay"), submission)
    os.makedirs(os.path.join(submission, "part2"))
    with open(os.path.join(submission, "part2", "table_show.cpp"), "w") as f:
        f.write(WRONG_SOURCE)
    data, problems, out = run_autograder(
        folder, GRADER_OPTIONS=" ".join(FAST))
    if data is None:
        return problems + ["what it printed:\n" + out]
    scores = {"flat_rate_pay": ("passed", POINTS),
              "table_show": ("failed", 0)}
    problems += check_gradescope(data, scores)
    shown = {t["name"]: t["output"] for t in data["tests"]}
    if "hello" not in shown.get("table_show", ""):
        problems.append("table_show's output does not show what the built "
                        "source printed:\n%s" % shown.get("table_show"))
    # Gradescope's folders are not the student's: the rerun command is
    # the one a clone of this repository runs, the hand-in copied in.
    rerun = "grader/check table_show part2/table_show.cpp"
    if rerun not in shown.get("table_show", "") or folder in shown.get(
            "table_show", ""):
        problems.append("table_show's rerun command is not %r, or names "
                        "Gradescope's folders:\n%s"
                        % (rerun, shown.get("table_show")))
    if problems:
        problems.append("what run_autograder printed:\n" + out)
    return problems


def check_autograder_names(root, bin_dir):
    """A submission whose array_double.cpp is a known mistake, beside a
    right flat_rate_pay: from make_zip's zip, the mistake is named in
    array_double's test; from a zip without the programs' sources (as
    make_zip once wrote it), nothing is named, every program is graded as
    usual, and only the teacher's log says why."""
    folder, _ = autograder_root(root, "autograder_names")
    submission = os.path.join(folder, "submission")
    shutil.copy(os.path.join(bin_dir, "flat_rate_pay"), submission)
    with open(os.path.join(submission, "array_double.cpp"), "w") as f:
        f.write(mistake_source())
    # The mistake's doubleArray is right only for the sizes that change
    # nothing: two of its five routine checks.
    scores = {"flat_rate_pay": ("passed", POINTS),
              "array_double": ("failed", 3.33)}
    looks = "looks like: " + mistakes.MISTAKES[MISTAKE].what
    problems = []
    for zipped in ("make_zip's", "without the sources"):
        if zipped != "make_zip's":
            for program in PROGRAMS:
                path = os.path.join(folder, "source", harness.FOLDERS[
                    program], program + ".cpp")
                if os.path.exists(path):
                    os.remove(path)
        data, more, out = run_autograder(folder,
                                         GRADER_OPTIONS=" ".join(FAST))
        if data is None:
            problems += ["%s zip: %s" % (zipped, p)
                         for p in more + ["what it printed:\n" + out]]
            continue
        more += check_gradescope(data, scores)
        shown = {t["name"]: t["output"] for t in data["tests"]}
        said = shown.get("array_double", "")
        if zipped == "make_zip's" and looks not in said:
            more.append("array_double's test does not say %r:\n%s"
                        % (looks, said))
        if zipped != "make_zip's":
            if "looks like: " in said:
                more.append("array_double's test names a mistake:\n" + said)
            if UNNAMED + "array_passing/array_double/array_double.cpp" \
                    not in out:
                more.append("the log does not say why nothing is named")
            if UNNAMED in json.dumps(data):
                more.append("results.json tells the student why nothing "
                            "is named")
        if more:
            more.append("what run_autograder printed:\n" + out)
        problems += ["%s zip: %s" % (zipped, p) for p in more]
    return problems


def check_autograder_failure(root, bin_dir):
    """A grader that stops without a results.json: run_autograder still
    writes one, which says so, and exits 0."""
    folder, _ = autograder_root(root, "autograder_broken")
    check = os.path.join(folder, "source", "grader", "check")
    with open(check, "w") as f:
        f.write("#!/usr/bin/env python3\nraise SystemExit('grader broke')\n")
    data, problems, out = run_autograder(folder)
    if data is None:
        return problems + ["what it printed:\n" + out]
    text = json.dumps(data)
    if data.get("score") != 0 or not data.get("tests") \
            or data["tests"][0].get("status") != "failed" \
            or "could not be graded" not in text \
            or "grader broke" not in text:
        problems.append("a result that does not say the grader failed: "
                        "%s" % json.dumps(data, indent=1))
    return problems


def main():
    bin_dir = bin_folder("grader_gradescope.py")
    results = Results()
    report = results.report
    with tempfile.TemporaryDirectory(prefix="grader-gradescope-") as root:
        folder = make_class(root, bin_dir)
        # results.json is one submission's: a class is refused at once.
        out, status = run([CHECK, "--class", folder, "--gradescope",
                           os.path.join(root, "class.json")] + FAST)
        report("gradescope of a class is refused",
               [] if status == 2 and "one student" in out
               and not os.path.exists(os.path.join(root, "class.json"))
               else ["exit status %d:\n%s" % (status, out)])

        gradescope = os.path.join(root, "bob.json")
        out, status = run([CHECK, os.path.join(folder, "bob"),
                           "--gradescope", gradescope] + FAST)
        try:
            with open(gradescope, encoding="utf-8") as f:
                problems = check_gradescope(json.load(f), bob_scores())
        except (OSError, ValueError) as error:
            problems = ["no results.json (%s); exit status %d:\n%s"
                        % (error, status, out)]
        report("gradescope of a student", problems)

        run_each(results, root, bin_dir, [
                ("make_zip: setup.sh and run_autograder at the top",
                 check_make_zip),
                ("run_autograder: results.json from an unpacked zip",
                 check_run_autograder),
                ("run_autograder: a known mistake named, and without the "
                 "sources nothing named", check_autograder_names),
                ("run_autograder: a grader that fails still gives a result",
                 check_autograder_failure)])
    return results.status()


if __name__ == "__main__":
    sys.exit(main())
