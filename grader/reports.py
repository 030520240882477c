"""What the grader writes: the text a person reads, and the files a
gradebook, Gradescope or GitHub Classroom reads."""

import base64
import csv
import hashlib
import html
import json
import os
import re

import records
import showing
from programs import READING
from records import (CASE, FAILED, MEMCHECK, MISSING, NO_BUILD, NOT_GRADED,
                     NOT_STARTED, PASSED, PROMPT, RANDOM, STATUSES, ZERO)
from scoring import POLICY
from showing import fault_words, name as shown, quote, share_words

CSV_COLUMNS = ["student", "program", "status", "cases_passed", "cases_run",
               "random_passed", "random_run", "score", "max_score",
               "looks_like"]
# A cell a spreadsheet would take for a formula begins with one of these.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def indented(problem):
    return "  " + problem.rstrip("\n").replace("\n", "\n  ")


def failure_text(check):
    """The whole report of one failed check."""
    return "FAIL %s\n%s\n" % (check.name, "\n".join(
        indented(p) for p in check.problems))


# What a count of checks of each kind is of, one and more.
KIND_WORDS = {CASE: ("case", "cases"),
              PROMPT: ("prompt check", "prompt checks"),
              RANDOM: ("random input", "random inputs"),
              MEMCHECK: ("case under valgrind", "cases under valgrind")}


def how_many(kind, count):
    """"1 case", "3 random inputs"."""
    return "%d %s" % (count, KIND_WORDS[kind][count != 1])


def checks_words(checks):
    """How many checks of each kind: "3 cases and 10 random inputs"."""
    said = [how_many(kind, n) for kind, n in records.counted(checks)]
    return ", ".join(said[:-1]) + " and " + said[-1] if len(said) > 1 \
        else "".join(said)


def tally(kind, passed, total):
    """"3 cases passed" or "1 of 3 cases failed"."""
    if passed < total:
        return "%d of %s failed" % (total - passed, how_many(kind, total))
    return "%s passed" % how_many(kind, total)


def summary_line(result):
    """One line on a program: its status, what passed, its score."""
    if result.status == MISSING:
        return "missing %s: %s" % (result.program, result.notes[0])
    worth = points(POLICY.of(result.program))
    if result.status == NO_BUILD:
        return "FAIL %s: does not compile; 0 of %s points" % (
            result.program, worth)
    if result.status in (NOT_STARTED, NOT_GRADED):
        return "FAIL %s: %s; 0 of %s points" % (
            result.program, result.notes[0], worth)
    # What ran of each kind, then what was skipped and why; a skipped
    # check scores as a failed one.
    parts = []
    for kind in (CASE, PROMPT, RANDOM, MEMCHECK):
        ran = [c for c in result.checks if c.kind == kind and not c.skipped]
        if ran:
            parts.append(tally(kind, sum(c.passed for c in ran), len(ran)))
    text = ", ".join(parts) or "nothing run"
    skipped = [c for c in result.checks if c.skipped]
    stopper = next((c for c in result.checks if c.stopped), None)
    if stopper is not None:
        text = "%s on %r; %s" % (stopper.stopped, stopper.name, text)
    if skipped:
        text += "; %d other check%s skipped" % (
            len(skipped), "" if len(skipped) == 1 else "s")
    if result.memory_error:
        text += "; a memory error found, which costs %s of its points" % (
            share_words(POLICY.memory_error_share))
    near = sum(bool(c.near) for c in result.checks)
    if near:
        text += "; %d near miss%s, each counted %s" % (
            near, "" if near == 1 else "es",
            share_words(POLICY.near_miss_share))
    slips = sum(c.slip for c in result.checks)
    if slips:
        text += "; %d prompt slip%s, each counted %s" % (
            slips, "" if slips == 1 else "s",
            share_words(POLICY.prompt_slip_share))
    word = "ok  " if result.status == PASSED else "FAIL"
    return "%s %s: %s; %s of %s points" % (
        word, result.program, text, points(result.score), worth)


# What a student of the roster with no folder is, instead of a program's
# place.
NOTHING = "nothing handed in"


def passed_share(result, kind):
    """The share of a program's checks of that kind that passed (a near
    miss counted at its share), less what a memory error costs."""
    total = len(result.of_kind(kind))
    if result.status in ZERO or not total:
        return 0.0
    return result.earned(kind) / total * result.kept()


def points(score):
    return ("%.2f" % score).rstrip("0").rstrip(".")


def program_report(result, shown_random=3, random=True, most=None,
                   see_all=""):
    """Everything about one program, as text: compiler messages, each
    failure in full (the first few random ones, or none without
    `random`; no more than `most` ways of failing, when given, and then
    the command `see_all` that shows them all), notes."""
    out = [compiler_part(result), looks_like_part(result)]
    groups, unkept = fault_groups(result, random)
    random_failures = 0
    # The random inputs of the ways of failing left out.
    left_out = 0
    shown_ways = 0
    for checks in groups.values():
        first = checks[0]
        if most is not None and shown_ways == most:
            more = len(groups) - most
            out.append("(%d more way%s of failing not shown; to see them "
                       "all:\n  %s)\n" % (more, "" if more == 1 else "s",
                                           see_all))
            break
        if first.kind == RANDOM:
            random_failures += 1
            if random_failures > shown_random:
                left_out += len(checks)
                continue
        shown_ways += 1
        text = failure_text(first)
        if len(checks) > 1:
            # The title is one check's, which may say nothing of what the
            # others share: said at once, under it.
            names = [c.name for c in checks[1:]]
            head, rest = text.split("\n", 1)
            text = ("%s\n  (the first of %s that failed the same "
                    "way: its title names this check only, not what they "
                    "share; the others: %s%s)\n%s"
                    % (head, checks_words(checks), "; ".join(names[:4]),
                       "; ..." if len(names) > 4 else "", rest))
        out.append(text)
    if random_failures > shown_random and most is None:
        out.append("(%d more random inputs failed, not shown)\n"
                   % left_out)
    if unkept:
        out.append("(%d more random inputs failed; their reports were not "
                   "kept)\n" % unkept)
    out += ["note: %s\n" % note for note in shown_notes(result)]
    return "".join(out)


def looks_like_part(result):
    """A line for each known mistake the failures match, or ""."""
    return "".join("looks like: %s\n" % what for what in result.looks_like)


def compiler_part(result):
    """What the compiler said, with a heading, or "" when it said
    nothing."""
    if not result.compiler:
        return ""
    heading = ("the compiler's messages" if result.status == NO_BUILD
               else "warnings (not counted)")
    return "%s:\n%s\n" % (heading, indented(result.compiler))


def fault_groups(result, random=True):
    """The failed checks by way of failing (fault_key), in order, a case of
    the table before a random input; and how many random inputs failed
    whose reports were not kept.  Without `random`, only the cases."""
    groups = {}
    unkept = 0
    for check in result.checks:
        if check.failure is None:
            continue
        if not check.failure.kept:
            unkept += random
        elif random or check.kind != RANDOM:
            groups.setdefault(records.fault_key(check), []).append(check)
    return groups, unkept


def shown_notes(result):
    """The notes a report shows; for these statuses the first is the
    summary line's reason, said there already."""
    said_once = result.status in (MISSING, NOT_STARTED, NOT_GRADED)
    return result.notes[1 if said_once else 0:]


def student_score(results):
    return sum(r.score for r in results)


def student_line(name, results):
    """One line on a student: the score, then the programs by status."""
    groups = {}
    for result in results:
        groups.setdefault(result.status, []).append(result.program)
    parts = []
    for status in STATUSES:
        names = groups.get(status, [])
        if status == PASSED and names:
            parts.append("%d passed" % len(names))
        elif names:
            parts.append("%s: %s" % (status, " ".join(names)))
    return "%s: %s of %s points; %s" % (
        shown(name), points(student_score(results)),
        points(POLICY.total(r.program for r in results)),
        "; ".join(parts))


def write_csv(path, rows):
    """rows: (student, ProgramResult) pairs; one CSV row each."""
    table = CsvFile(path)
    try:
        for student, result in rows:
            table.add(student, [result])
    finally:
        table.close()


class CsvFile:
    """A CSV file of one row per student and program, its header written at
    once and each student's rows flushed as they come."""

    def __init__(self, path, kept=()):
        self.path = path
        self.file = open(path, "w", newline="", encoding="utf-8")
        self.out = csv.writer(self.file, lineterminator="\n")
        self.out.writerow(CSV_COLUMNS)
        self.out.writerows(kept)
        self.file.flush()

    def add(self, student, results):
        for result in results:
            # Run means run: checks skipped after a timeout are left out.
            self.out.writerow([
                cell(student), result.program, result.status,
                result.counts("case")[0], result.ran("case"),
                result.counts("random")[0], result.ran("random"),
                points(result.score), POLICY.of(result.program),
                cell("; ".join(result.looks_like))])
        self.file.flush()

    def close(self):
        self.file.close()


def read_rows(path, encoding="utf-8"):
    """The rows of a CSV file written before, its header left out; none
    when there is no such file."""
    try:
        with open(path, newline="", encoding=encoding) as f:
            return list(csv.reader(f))[1:]
    except (OSError, UnicodeDecodeError, csv.Error):
        return []


def write_gradebook(path, students, ids, programs, mode, whens, kept=()):
    """One row per student for a gradebook: name, id, total, most, the
    score of each program, how and when (`whens`, one a student) they
    were checked, then each program's status, which tells a 0 that is
    missing from one that failed; the `kept` rows first.  In UTF-8 with a
    byte-order mark, by which a spreadsheet knows the encoding."""
    header = gradebook_header(programs)
    with open(path, "w", newline="", encoding="utf-8-sig") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(header)
        # A row written before the status columns were gets empty ones.
        out.writerows(r + [""] * (len(header) - len(r)) for r in kept)
        for (name, results), number, when in zip(students, ids, whens):
            by_program = {r.program: r for r in results}
            out.writerow(
                [cell(name), cell(number), points(student_score(results)),
                 points(POLICY.total(programs))]
                + [points(by_program[p].score) if p in by_program else ""
                   for p in programs] + [mode, when]
                + [status_word(by_program[p]) if p in by_program else ""
                   for p in programs])


def gradebook_header(programs):
    # The status columns come last, so that a script that reads the
    # columns before them by place still finds them there.
    return (["student", "id", "total", "max_score"] + programs
            + ["mode", "checked"] + [p + "_status" for p in programs])


def status_word(result):
    """A program's status, as the CSV says it; for a student of the roster
    with no folder at all, that nothing was handed in."""
    if result.status == "missing" and result.notes[:1] == [NOTHING]:
        return NOTHING
    return result.status


def written_programs(path, encoding="utf-8"):
    """The programs of a gradebook or CSV written before, in its order:
    a gradebook's columns, or the programs of a CSV's rows; None when
    there is no such file."""
    try:
        with open(path, newline="", encoding=encoding) as f:
            rows = list(csv.reader(f))
    except (OSError, UnicodeDecodeError, csv.Error):
        return None
    if not rows:
        return None
    if rows[0][:4] == ["student", "id", "total", "max_score"] \
            and "mode" in rows[0]:
        return rows[0][4:rows[0].index("mode")]
    return list(dict.fromkeys(r[1] for r in rows[1:] if len(r) > 1))


def cell(name):
    """A name as a CSV cell: spelled out as the report shows it, with a
    quote mark in front where a spreadsheet would take it for a formula."""
    text = shown(name)
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def full_report(result):
    """A program's report for a file: its summary line, then the rest."""
    return summary_line(result) + "\n" + program_report(result, 10)


HTML_STYLE = """
body { font-family: sans-serif; font-size: 90%; margin: 1em; }
#wrap { position: relative; padding-bottom: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.2em 0.4em; vertical-align: top;
  white-space: nowrap; }
td { white-space: normal; min-width: 4em; }
thead th { white-space: normal; overflow-wrap: anywhere; }
th[scope=row] { position: sticky; left: 0; background: #fff; z-index: 1; }
td.passed { background: #cfc; }
td.failed, td.timed-out, td.does-not-compile, td.could-not-be-started,
td.not-graded { background: #fcc; }
td.missing { background: #eee; color: #555; }
summary { cursor: pointer; }
details[open] > summary { font-weight: bold; }
details[open] > pre { position: absolute; left: 0; right: 0; z-index: 2;
  margin: 0.3em 0; padding: 0.6em; background: #fff; border: 2px solid #c66;
  box-shadow: 0 0.3em 1em #0004; max-height: 70vh; overflow: auto;
  white-space: pre; font-size: 85%; }
#why li { margin: 0.2em 0; }
"""


def page_key(name):
    """How a student's row is marked on the page, to be found again."""
    return html.escape(shown(name), quote=True)


def read_page(path):
    """The students' rows and missing lines of a page written before, as
    ({key: row}, {key: line}) in the page's order; empty when there is
    none."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError):
        return {}, {}
    # What a report holds is escaped, so a row ends at the first </tr>.
    rows = {m.group(1): m.group(0) for m in re.finditer(
        r'<tr data-student="([^"]*)">.*?</tr>', text, re.S)}
    whys = {m.group(1): m.group(0) for m in re.finditer(
        r'<li data-student="([^"]*)">.*?</li>', text, re.S)}
    return rows, whys


def page_heading(path):
    """What a page written before was made for: (its programs, the score
    its grid is of, how they were checked), or None when there is no such
    page."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError):
        return None
    head = re.search(r"<thead>(.*?)</thead>", text, re.S)
    made = re.search(r'<p id="made">(.*?)</p>', text, re.S)
    if not head or not made:
        return None
    programs = [html.unescape(p) for p in re.findall(
        r'<th scope="col">(.*?)</th>', head.group(1))]
    score = re.search(r"<th>score of (.*?)</th>", head.group(1))
    return (programs, score.group(1) if score else "",
            html.unescape(made.group(1)).rsplit("; ", 1)[0])


def write_html(path, students, programs, title, made="", kept=None):
    """One page, no script and no external file: a grid of students by
    programs; each failure opens to its full report.  `made` says how and
    when.  `kept`, from read_page, holds other students' rows, which stay
    as they were, in their places."""
    rows, whys = dict((kept or ({}, {}))[0]), dict((kept or ({}, {}))[1])
    for name, results in students:
        key = page_key(name)
        whys.pop(key, None)
        by_program = {r.program: r for r in results}
        # The score beside the name, where a gradebook's eye looks first.
        cells = ["<th scope=\"row\">%s</th>" % html.escape(shown(name)),
                 "<td>%s</td>" % points(student_score(results))]
        for program in programs:
            result = by_program.get(program)
            if result is None:
                cells.append("<td></td>")
                continue
            css = result.status.replace(" ", "-")
            label = "%s %s" % (result.status, points(result.score))
            if result.status == "passed":
                cells.append('<td class="%s">%s</td>'
                             % (css, html.escape(label)))
            elif result.status == "missing":
                # Where it was looked for shows when the pointer rests on it.
                cells.append('<td class="%s" title="%s">%s</td>'
                             % (css, html.escape("; ".join(result.notes)),
                                html.escape(result.status)))
            else:
                cells.append(
                    '<td class="%s" data-program="%s" data-cause="%s">'
                    '<details><summary>%s</summary>'
                    '<pre>%s</pre></details></td>'
                    % (css, html.escape(program),
                       html.escape(shown(cause(result))),
                       html.escape(label),
                       html.escape(full_report(result))))
        rows[key] = '<tr data-student="%s">%s</tr>' % (key, "".join(cells))
        missing = [r for r in results if r.status == "missing"]
        if missing:
            said = missing[0].notes[0] if missing[0].notes else ""
            where = said.split("; ", 1)[1] if "; looked at" in said else \
                said if not said.startswith("no ") else "nothing like them"
            whys[key] = '<li data-student="%s">%s: no %s; %s</li>' % (
                key, html.escape(shown(name)),
                html.escape(", ".join(r.program for r in missing)),
                html.escape(where))
    head = "".join("<th scope=\"col\">%s</th>" % html.escape(p)
                   for p in programs)
    title = shown(title)
    page = ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>%s</title><style>%s</style></head><body>\n"
            "<h1>%s</h1>\n<p id=\"made\">%s</p>\n"
            "<div id=\"wrap\"><table id=\"grid\"><thead><tr><th>student</th>"
            "<th>score of %s</th>%s</tr></thead>\n<tbody>\n%s\n</tbody>"
            "</table></div>\n"
            "<p>%s.  Open a failure to see its "
            "report; open it again to close it.</p>\n%s%s</body></html>\n"
            % (html.escape(title + (" (%s)" % made if made else "")),
               HTML_STYLE, html.escape(title),
               html.escape(made), points(POLICY.total(programs)), head,
               "\n".join(rows.values()), worth_words(programs),
               "<h2>Why programs are missing</h2>\n<ul id=\"why\">\n%s\n"
               "</ul>\n" % "\n".join(whys.values()) if whys else "",
               causes_part(rows.values(), programs)))
    with open(path, "w", encoding="utf-8") as f:
        f.write(page)


def worth_words(programs):
    """What the programs are worth, in a sentence for the page."""
    worth = {POLICY.of(p) for p in programs}
    if len(worth) == 1:
        return "Each program is worth %s points" % points(worth.pop())
    return "The programs are worth %s points" % ", ".join(
        "%s %s" % (p, points(POLICY.of(p))) for p in programs)


def causes_part(rows, programs):
    """The page's list of why programs failed, a program's causes with the
    students each holds, read from the grid's rows (so that rows kept from
    an earlier page count too)."""
    found = {}
    for row in rows:
        name = re.search(r'<th scope="row">(.*?)</th>', row)
        for program, why in re.findall(
                r'data-program="([^"]*)" data-cause="([^"]*)"', row):
            if why:
                found.setdefault(html.unescape(program), {}).setdefault(
                    html.unescape(why), []).append(
                        html.unescape(name.group(1)))
    items = []
    for program in programs:
        for why, names in sorted(found.get(program, {}).items(),
                                 key=lambda item: -len(item[1])):
            items.append("<li>%s: %d student%s (%s): %s</li>" % (
                html.escape(program), len(names),
                "" if len(names) == 1 else "s",
                html.escape(", ".join(names)), html.escape(why)))
    if not items:
        return ""
    return ("<h2>Why programs failed</h2>\n<ul id=\"causes\">\n%s\n"
            "</ul>\n" % "\n".join(items))


def gradebook_name(student, program, students):
    """A program's name as a gradebook shows it: with its student's name
    in front when the results are a class's, so that no two are alike."""
    return ("%s: %s" % (shown(student), program) if len(students) > 1
            else program)


def gradescope(students, seconds, random_visibility="after_due_date"):
    """Gradescope's results.json: a test per program, with its report as
    the test's output; a program with random inputs has a second test for
    them, shown to the student when `random_visibility` says (Gradescope's
    visible, after_due_date, after_published or hidden).  students: (name,
    results) pairs, one pair for the one submission that Gradescope
    grades."""
    tests = []
    lines = []
    for student, results in students:
        for result in results:
            name = gradebook_name(student, result.program, students)
            split = bool(result.of_kind("random")) or (
                result.status in ZERO and result.program in READING)
            whole, cases = result.score, result.score
            worth = POLICY.of(result.program)
            if split:
                cases = round(worth * POLICY.cases_share * (
                    passed_share(result, "case")), 2)
            tests.append({
                "name": name, "score": cases,
                "max_score": worth * (POLICY.cases_share if split else 1),
                "status": ("passed" if result.status == "passed"
                           else "failed"),
                "output": summary_line(result) + "\n" + program_report(
                    result, 10, random=False),
                "output_format": "text", "visibility": "visible",
            })
            if split:
                failed = [c for c in result.of_kind("random")
                          if c.problems]
                tests.append({
                    "name": name + ": random inputs",
                    "score": round(whole - cases, 2),
                    "max_score": round(
                        worth * (1 - POLICY.cases_share), 2),
                    "status": "failed" if failed or result.status in ZERO
                    else "passed",
                    "output": "".join(failure_text(c) for c in failed[:10])
                    or "%s\n" % summary_line(result),
                    "output_format": "text",
                    "visibility": random_visibility,
                })
            lines.append(summary_line(result))
    every = [r for _, results in students for r in results]
    return {"score": round(student_score(every), 2),
            "execution_time": int(round(seconds)),
            "output": "\n".join(lines) + "\n" if lines else "",
            "output_format": "text",
            "tests": tests}


# The reporter step gets the result in an environment variable, and Linux
# refuses to start a program with one variable past 128 KiB: the encoded
# result is kept below this many characters, well clear of that.
GITHUB_LIMIT = 32 * 1024


def github_classroom(students, limit=GITHUB_LIMIT):
    """The result object GitHub Classroom's grading reporter reads, the
    longest reports cut until its encoding fits in `limit` characters."""
    tests = []
    for student, results in students:
        for result in results:
            tests.append({
                "name": gradebook_name(student, result.program, students),
                "status": "pass" if result.status == "passed" else "fail",
                "message": full_report(result),
                "score": result.score,
                "max_score": POLICY.of(result.program),
            })
    every = all(t["status"] == "pass" for t in tests)
    data = {"version": 1, "status": "pass" if every else "fail",
            "max_score": POLICY.total(
                r.program for _, results in students for r in results),
            "tests": tests}
    whole = [t["message"] for t in tests]
    while tests and len(github_encoding(data)) > limit:
        i = max(range(len(tests)), key=lambda k: len(tests[k]["message"]))
        if len(tests[i]["message"]) < 400:
            break
        tests[i]["message"] = cut_report(whole[i],
                                         len(tests[i]["message"]) // 2)
    return data


def cut_report(text, size):
    """The first lines of a report that fit in `size` characters, and a
    line that says how many were left out."""
    lines = text.splitlines(True)
    kept = []
    used = 0
    for line in lines:
        if used + len(line) > size:
            break
        kept.append(line)
        used += len(line)
    if not kept:
        kept = [lines[0][:size] + "\n"]
    return "".join(kept) + (
        "(%d more lines of this report are left out here, to fit in what "
        "GitHub Classroom takes; grader/check shows them all)\n"
        % (len(lines) - len(kept)))


def github_encoding(data):
    """The result as GitHub Classroom's reporter decodes it: base64 of the
    JSON text in UTF-8 (the reports' marks, such as the blank shown as a
    middle dot, stay single characters rather than six-letter escapes)."""
    text = json.dumps(data, ensure_ascii=False, separators=(",", ":"))
    return base64.b64encode(text.encode("utf-8")).decode("ascii")


def write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def append_github_output(path, data):
    """Appends result=BASE64 to the file GitHub Actions reads outputs from."""
    with open(path, "a", encoding="utf-8") as f:
        f.write("result=%s\n" % github_encoding(data))


# What a cause is when the program's failures match known mistakes.
LOOKS_LIKE = "looks like"


def cause_key(result):
    """Why a failed program failed, for counting a class's causes:
    (LOOKS_LIKE, the known mistakes it looks like), or else (FAILED, how
    its first failed check failed: records.fault_key); None when it did
    not fail a check."""
    if result.status != FAILED:
        return None
    if result.looks_like:
        return (LOOKS_LIKE, tuple(result.looks_like))
    for check in result.checks:
        if check.failure is not None and check.failure.kept:
            way = records.fault_key(check)
            return (FAILED, way) if way else None
    return None


def cause_words(key):
    """A cause (cause_key) in words; "" for None."""
    if key is None:
        return ""
    if key[0] == LOOKS_LIKE:
        return "looks like: " + "; ".join(key[1])
    return fault_words(key[1])


def cause(result):
    """Why a failed program failed, in words (cause_key), as the page
    keeps it."""
    return cause_words(cause_key(result))


def causes(students, program):
    """(cause_key, the students' names) for one program of a class, most
    students first: students is (name, results) pairs."""
    found = {}
    for name, results in students:
        for result in results:
            key = cause_key(result) if result.program == program else None
            if key is not None:
                found.setdefault(key, []).append(name)
    return sorted(found.items(), key=lambda item: -len(item[1]))


def feedback(name, results, folders, made):
    """A report written for the student: each program's line, how it was
    found, and each distinct fault once, with how many checks it failed,
    its first input and difference, and the command that runs it again on
    the student's own file; no path of the teacher's machine."""
    def mine(text):
        for folder in sorted(folders, key=len, reverse=True):
            text = text.replace(folder + os.sep, "").replace(
                folder, "your folder")
        return text

    out = ["Feedback for %s (%s)\n" % (shown(name), made)]
    for result in results:
        out.append("\n" + mine(summary_line(result)) + "\n")
        out.append(mine(compiler_part(result)))
        out.append(looks_like_part(result))
        groups, unkept = fault_groups(result)
        own = mine(result.path) if result.path else ""
        for checks in groups.values():
            first = checks[0]
            if len(checks) > 1:
                out.append("%s failed like this one:\n"
                           % checks_words(checks))
            problems = [mine(p) for p in showing.problems(first.failure,
                                                          rerun=False)]
            if own:
                problems.append("to run this check again:\n  %s" % " ".join(
                    quote(w) for w in ["grader/check", result.program, own,
                                       "--case", first.name]))
            out.append("FAIL %s\n%s\n" % (first.name, "\n".join(
                indented(p) for p in problems)))
        if unkept:
            out.append("(%d more random inputs failed; their reports were "
                       "not kept)\n" % unkept)
        out += ["note: %s\n" % mine(note) for note in shown_notes(result)]
    out.append("\n%s: %s of %s points\n" % (
        shown(name), points(student_score(results)),
        points(POLICY.total(r.program for r in results))))
    return "".join(out)


# A file's name holds at most 255 bytes, and a feedback file is written
# as NAME.txt.part first; a name spelled out may be six times as long as
# the folder's own.
FEEDBACK_NAME_BYTES = 200


def feedback_name(name):
    """The file a student's feedback goes in: their name, as it shows,
    with nothing in it that a file name cannot hold.  A name too long for
    a file is cut, and ends with a mark of the whole name, so that two
    names alike in their first letters stay two files."""
    text = shown(name).replace("/", "_").replace("\\", "_")
    text = text.lstrip(".") or "student"
    whole = text.encode("utf-8")
    if len(whole) > FEEDBACK_NAME_BYTES:
        mark = "~" + hashlib.sha256(whole).hexdigest()[:8]
        text = whole[:FEEDBACK_NAME_BYTES - len(mark)].decode(
            "utf-8", "ignore") + mark
    return text + ".txt"


def feedback_name_cut(name):
    """Whether a student's name was cut to make their feedback's file."""
    text = shown(name).replace("/", "_").replace("\\", "_")
    return len(text.lstrip(".").encode("utf-8")) > FEEDBACK_NAME_BYTES
