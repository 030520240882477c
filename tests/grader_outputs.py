#!/usr/bin/env python3
"""Checks the files grader/check writes for other programs to read: the
CSV of a class, the HTML page of a class as headless Chromium renders it,
Gradescope's results.json (from grader/check, and from run_autograder in a
folder laid out as Gradescope's /autograder, unpacked from make_zip's
zip), and the result GitHub Classroom's reporter reads; in both platforms'
layouts, a program that fails as a known mistake is named where the
project's sources are beside the grader, and else named by nothing, with
a word to the teacher alone, the student's other programs graded as
usual; and both platforms' recipes grade a hand-in as the class run for a
grade does.  BIN is the folder of the built programs.

  python3 tests/grader_outputs.py BIN
"""

import base64
import csv
import html
import html.parser
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import zipfile

import harness
import mistakes  # noqa: E402 (the grader's, made importable by harness)

TOP = harness.TOP
GRADER = harness.GRADER
CHECK = os.path.join(GRADER, "check")
GRADESCOPE = os.path.join(GRADER, "gradescope")
WORKFLOW = os.path.join(GRADER, "github-classroom", "classroom.yml")

PROGRAMS = harness.PROGRAMS
RANDOM_PROGRAMS = harness.READING
POINTS = 10
# Few random inputs: these checks are about the files, not the programs.
FAST = ["--count=5"]

# A source that builds and prints the wrong thing, and one that does not
# build.
WRONG_SOURCE = '#include <iostream>\nint main() { std::cout << "hello\\n"; }\n'
BROKEN_SOURCE = "int main() { return nothing; }\n"
# A mistake of the catalogue's, handed in as array_double.cpp: it is built
# with the project's show_values.cpp, and the catalogue's other mistakes
# of array_double with its own source.
MISTAKE = "array_double.copy_doubled"
UNNAMED = "note: no mistake was named (looks like:), as "


def run(words, env=None, cwd=None):
    """Runs a command; returns (output and errors together, status)."""
    proc = subprocess.run(words, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=300)
    return proc.stdout.decode("utf-8", "replace"), proc.returncode


def environment(**changes):
    """This process's environment with some variables set (to a string)
    or taken out (None)."""
    env = dict(os.environ)
    for name, value in changes.items():
        env.pop(name, None)
        if value is not None:
            env[name] = value
    return env


def student(root, name, bin_dir, programs, sources=None):
    """A student's folder: each file name in `programs` is a copy of the
    built program that its value names (another name makes a wrong
    program); `sources` maps file names to text."""
    folder = os.path.join(root, name)
    os.makedirs(folder)
    for file_name, program in programs.items():
        shutil.copy(os.path.join(bin_dir, program),
                    os.path.join(folder, file_name))
    for file_name, text in (sources or {}).items():
        with open(os.path.join(folder, file_name), "w") as f:
            f.write(text)
    return folder


def make_class(root, bin_dir):
    """alice has the ten right programs; bob has array_show's program
    under array_double's name and no pin_compare; carol has only a
    table_show.cpp that does not build."""
    folder = os.path.join(root, "class")
    student(folder, "alice", bin_dir, {p: p for p in PROGRAMS})
    bob = {p: p for p in PROGRAMS if p != "pin_compare"}
    bob["array_double"] = "array_show"
    student(folder, "bob", bin_dir, bob)
    student(folder, "carol", bin_dir, {},
            {"table_show.cpp": BROKEN_SOURCE})
    return folder


def expected_status(name, program):
    if name == "alice":
        return "passed"
    if name == "bob":
        return {"array_double": "failed",
                "pin_compare": "missing"}.get(program, "passed")
    return "does not compile" if program == "table_show" else "missing"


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


class Page(html.parser.HTMLParser):
    """What a rendered page holds: the grid's rows of cells, each cell
    with its class, text and the text of any <details>, and every tag
    with its attributes."""

    def __init__(self):
        super().__init__()
        self.tags = []
        self.rows = []
        self.cell = None
        self.in_grid = False
        self.in_details = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag == "table" and attrs.get("id") == "grid":
            self.in_grid = True
        elif self.in_grid and tag == "tr":
            self.rows.append([])
        elif self.in_grid and tag in ("td", "th"):
            self.cell = {"tag": tag, "class": attrs.get("class", ""),
                         "text": "", "details": None}
            self.rows[-1].append(self.cell)
        elif self.cell is not None and tag == "details":
            self.in_details = True
            self.cell["details"] = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.in_grid = False
        elif tag in ("td", "th"):
            self.cell = None
        elif tag == "details":
            self.in_details = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell["text"] += data
            if self.in_details:
                self.cell["details"] += data


def outside_files(tags):
    """Tags of a page that would fetch something or run a script."""
    found = []
    for tag, attrs in tags:
        if tag in ("script", "link", "img", "iframe", "object", "embed"):
            found.append("a <%s> tag" % tag)
        for name in ("src", "href", "srcset", "data"):
            if attrs.get(name):
                found.append("<%s %s=%r>" % (tag, name, attrs[name]))
    return found


def render(page, profile, width=None):
    """The page's DOM as headless Chromium makes it, in a window `width`
    pixels wide when given, or None when there is no Chromium."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        return None
    window = ["--window-size=%d,900" % width] if width else []
    out, status = run([browser, "--headless", "--no-sandbox", "--disable-gpu",
                       "--disable-background-networking",
                       "--disable-component-update", "--disable-sync",
                       "--no-first-run", "--user-data-dir=" + profile]
                      + window + ["--dump-dom", "file://" + page])
    return out if status == 0 else "chromium exited %d:\n%s" % (status, out)


# The width of a window the grid of ten programs must fit in: a cell's
# words wrap and a program's name breaks, so that the grid can narrow.
# (A class with longer words in its cells once needed more than 1,400
# pixels, when nothing could wrap; this one needs 1,356 that way.)
WINDOW = 1000


def grid_right(page, profile):
    """Where the grid ends, in pixels from the left, in a window WINDOW
    pixels wide: measured by a script in a copy of the page."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    measured = page + ".measured.html"
    with open(measured, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", (
            "<script>document.body.setAttribute('data-right', Math.ceil("
            "document.getElementById('grid').getBoundingClientRect()"
            ".right));</script></body>")))
    dom = render(measured, profile, WINDOW) or ""
    found = re.search(r'data-right="(\d+)"', dom)
    return int(found.group(1)) if found else None


def check_html(page, profile):
    with open(page, encoding="utf-8") as f:
        written = f.read()
    dom = render(page, profile)
    if dom is None:
        return None
    parsed = Page()
    parsed.feed(dom)
    if not parsed.rows:
        return ["the rendered page has no table with id grid:\n" + dom]
    problems = []
    source = Page()
    source.feed(written)
    for what in sorted(set(outside_files(source.tags)
                           + outside_files(parsed.tags))):
        problems.append("the page is not self-contained: " + what)
    if re.search(r"url\(|@import", written):
        problems.append("the page's style fetches a file")
    head = [c["text"].strip() for c in parsed.rows[0]]
    if head != ["student", "score of %d" % (POINTS * len(PROGRAMS))] \
            + PROGRAMS:
        problems.append("the grid's heading is %r, expected student, score "
                        "and every program" % head)
    names = [row[0]["text"].strip() for row in parsed.rows[1:]]
    if names != ["alice", "bob", "carol"]:
        problems.append("the grid's rows are %r, expected alice, bob and "
                        "carol" % names)
    if problems:
        return problems
    for row in parsed.rows[1:]:
        name = row[0]["text"].strip()
        for program, cell in zip(PROGRAMS, row[2:]):
            where = "%s, %s: " % (name, program)
            status = expected_status(name, program)
            if cell["class"] != status.replace(" ", "-") \
                    or status not in cell["text"]:
                problems.append(where + "a cell of class %r saying %r, "
                                "expected %r" % (cell["class"],
                                                 cell["text"], status))
            failure = status in ("failed", "does not compile")
            if failure and not cell["details"]:
                problems.append(where + "no <details> holds the report")
            elif not failure and cell["details"] is not None:
                problems.append(where + "a <details> in a cell that is "
                                "not a failure")
    right = grid_right(page, profile)
    if right is None or right > WINDOW:
        problems.append("in a window %d pixels wide the grid ends at %s: "
                        "its programs do not all show" % (WINDOW, right))
    bob = dict(zip(PROGRAMS, parsed.rows[2][2:]))
    report = bob["array_double"]["details"] or ""
    if not re.search(r"FAIL array_double: .*\n", report) \
            or "standard output differs" not in report:
        problems.append("bob's array_double report lacks its summary line "
                        "or the output's difference:\n" + report)
    carol = dict(zip(PROGRAMS, parsed.rows[3][2:]))
    if "error" not in (carol["table_show"]["details"] or ""):
        problems.append("carol's table_show report lacks the compiler's "
                        "error:\n%s" % carol["table_show"]["details"])
    return problems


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


def decode_github_output(path):
    """The object in the result= line of a GitHub Actions output file, and
    the file's other lines."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    results = [line for line in lines if line.startswith("result=")]
    others = [line for line in lines if not line.startswith("result=")]
    if len(results) != 1:
        raise ValueError("%d result= lines in %r" % (len(results), lines))
    encoded = results[0][len("result="):]
    return json.loads(base64.b64decode(encoded, validate=True)), others, \
        len(encoded)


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


def unpack(zip_path, folder):
    """Unpacks as unzip does, each file's mode kept."""
    with zipfile.ZipFile(zip_path) as z:
        for info in z.infolist():
            path = z.extract(info, folder)
            mode = info.external_attr >> 16 & 0o777
            if mode:
                os.chmod(path, mode)


def autograder_root(root, name):
    """A folder laid out as Gradescope's /autograder, the zip that
    make_zip writes unpacked in its source/, and the results/ folder
    left for run_autograder to make."""
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "submission"))
    made = os.path.join(root, name + ".zip")
    out, status = run([os.path.join(GRADESCOPE, "make_zip"), made])
    if status != 0 or not os.path.isfile(made):
        raise RuntimeError("make_zip: exit status %d:\n%s" % (status, out))
    unpack(made, os.path.join(folder, "source"))
    shutil.copy(os.path.join(folder, "source", "run_autograder"), folder)
    return folder, made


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


def run_autograder(folder, **env):
    out, status = run([os.path.join(folder, "run_autograder")],
                      environment(AUTOGRADER_ROOT=folder, **env))
    problems = []
    if status != 0:
        problems.append("exit status %d, expected 0" % status)
    try:
        with open(os.path.join(folder, "results", "results.json")) as f:
            return json.load(f), problems, out
    except (OSError, ValueError) as error:
        return None, problems + ["no results.json that reads as JSON: %s"
                                 % error], out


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


def mistake_source():
    text, why = mistakes.made(mistakes.MISTAKES[MISTAKE])
    if text is None:
        raise RuntimeError(why)
    return text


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
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit("usage: grader_outputs.py BIN (the folder of the built "
                 "programs)")
    bin_dir = os.path.abspath(sys.argv[1])
    results = []

    def report(name, problems):
        results.append(not problems)
        if problems:
            print("FAIL %s" % name)
            for problem in problems:
                print("  " + problem.rstrip("\n").replace("\n", "\n  "))
        else:
            print("ok   %s" % name)
        sys.stdout.flush()

    with tempfile.TemporaryDirectory(prefix="grader-outputs-") as root:
        # One run of the class writes the CSV, the page and a results.json.
        folder = make_class(root, bin_dir)
        files = {k: os.path.join(root, "class." + k)
                 for k in ("csv", "html")}
        out, status = run([CHECK, "--class", folder, "--csv", files["csv"],
                           "--html", files["html"]] + FAST)
        if status != 1 or not all(os.path.isfile(f) for f in files.values()):
            report("class run", ["exit status %d (expected 1) or a file not "
                                 "written:\n%s" % (status, out)])
            return 1
        with open(files["csv"], newline="", encoding="utf-8") as f:
            report("csv of a class", check_csv(list(csv.reader(f))))
        problems = check_html(files["html"], os.path.join(root, "chromium"))
        if problems is None:
            print("skip html of a class: no chromium to render it")
        else:
            report("html of a class, rendered by chromium", problems)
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

        for name, check in [
                ("github classroom: result appended, exit status 0",
                 check_github_classroom),
                ("github classroom: long reports cut to fit",
                 check_github_size),
                ("github classroom: without GITHUB_OUTPUT, an error",
                 check_no_github_output),
                ("github classroom: the workflow's names agree",
                 check_workflow),
                ("one mode: the class run for a grade, the workflow and "
                 "run_autograder give one hand-in the same points",
                 check_one_mode),
                ("gradebook: what each 0 is, and when each student was "
                 "checked; a zip's rerun command", check_gradebook_statuses),
                ("github classroom: a student's repository names nothing "
                 "from the student's own sources", check_github_names),
                ("make_zip: setup.sh and run_autograder at the top",
                 check_make_zip),
                ("run_autograder: results.json from an unpacked zip",
                 check_run_autograder),
                ("run_autograder: a known mistake named, and without the "
                 "sources nothing named", check_autograder_names),
                ("run_autograder: a grader that fails still gives a result",
                 check_autograder_failure)]:
            try:
                report(name, check(root, bin_dir))
            except (OSError, ValueError, RuntimeError,
                    subprocess.SubprocessError) as error:
                report(name, ["%s: %s" % (type(error).__name__, error)])

    failed = results.count(False)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
