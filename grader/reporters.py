"""The outputs of a run, one class a format: the terminal's report, the
CSV, the gradebook, the page, the students' feedback, Gradescope's
results and GitHub Classroom's.  Each is told when the run starts, of each
student once checked, and when it ends; a folder is a class of one.  With
--student each file format reads back what an earlier run wrote and
replaces only the rows of the students checked again."""

import base64
import csv
import hashlib
import html
import json
import os
import re
import time
from dataclasses import dataclass, field

import finding
import handins
import rerun
from programs import PROGRAMS, READING
from records import CASE, MISSING, PASSED, PROMPT, RANDOM, ROUTINE
from reports import (LOOKS_LIKE, NOTHING, ZERO, cause, cause_words, causes,
                     failure_text, feedback, full_report, passed_share,
                     points, program_report, student_line, student_score,
                     summary_line)
from showing import name as shown, quote

# The gradebook's "checked" column.
CHECKED = "%Y-%m-%d %H:%M:%S"
# The ways of failing a learner's report shows before it stops.
LEARNER_WAYS = 3


@dataclass
class Checked:
    """One student checked: their name, their results (a ProgramResult a
    program), their id on the roster, the folders they handed in, when
    their checking began, and the key that tells them from every other
    student of the class (never their name alone where an id is known)."""

    name: str
    results: list
    id: str = ""
    folders: list = field(default_factory=list)
    began: float = 0.0
    key: str = ""


class Reporter:
    """One output of a run.  `programs` are the programs checked, `title`
    the command's words that the page is headed with."""

    def __init__(self, settings, programs, title):
        self.settings = settings
        self.policy = settings.policy
        self.programs = list(programs)
        self.title = "check: %s" % " ".join(title)
        self.mode = settings.mode_words()

    def refused(self):
        """Why the students named cannot be checked again into what was
        written before, or ""."""
        return ""

    def start(self, names):
        """The run starts; `names` are the students it is to check."""

    def student(self, one):
        """A student (Checked) is done."""

    def end(self, students, seconds):
        """The run is over: `students` are every Checked, `seconds` how
        long it took."""


def writing(path, write):
    """Does write(); an error is said with the file's name."""
    try:
        return write()
    except OSError as error:
        raise OSError("cannot write %s: %s"
                      % (shown(path), error.strerror or error)) from None


def replaced(path, write):
    """Writes the file at `path` anew beside itself with write(part) and
    moves it over the old one, so that a reader never finds half of it."""
    def whole():
        part = path + ".part"
        write(part)
        os.replace(part, path)
    writing(path, whole)


def refused_programs(path, before, programs, done):
    """Why a file written before for other programs cannot take a student
    checked again."""
    again = ("without --program" if before == PROGRAMS else " ".join(
        "--program " + p for p in before))
    return ("--student: %s was %s for the programs %s, and this run "
            "checks %s; check again with %s" % (
                shown(path), done, ", ".join(before),
                ", ".join(programs), again))


class Csv(Reporter):
    """One row per student and program, each student's rows flushed as
    they come."""

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title)
        self.path = settings.csv
        self.table = None

    def refused(self):
        before = written_programs(self.path, "utf-8")
        if before and before != self.programs:
            return refused_programs(self.path, before, self.programs,
                                    "written")
        return ""

    def start(self, names):
        kept = ()
        if self.settings.students:
            again = {cell(n) for n in names}
            kept = [r for r in read_rows(self.path)
                    if r and r[0] not in again]
        self.table = writing(self.path, lambda: CsvFile(
            self.path, self.policy, kept))

    def student(self, one):
        writing(self.path, lambda: self.table.add(one.name, one.results))

    def end(self, students, seconds):
        self.table.close()


class Gradebook(Reporter):
    """One row per student, written anew after each."""

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title)
        self.path = settings.gradebook
        self.done = []
        self.ids = []
        # When each student was checked, to the second: a class takes
        # minutes, and a student checked again later says so.
        self.whens = []
        self.kept = ()
        self.old_ids = {}

    def refused(self):
        before = written_programs(self.path, "utf-8-sig")
        if before and before != self.programs:
            return refused_programs(self.path, before, self.programs,
                                    "written")
        return ""

    def start(self, names):
        if self.settings.students:
            again = {cell(n) for n in names}
            book = read_rows(self.path, "utf-8-sig")
            self.kept = [r for r in book if r and r[0] not in again]
            # A student checked again keeps the id the gradebook gave.
            self.old_ids = {r[0]: r[1] for r in book
                            if len(r) > 1 and r[0] in again}
        self.write()

    def student(self, one):
        self.done.append((one.name, one.results))
        self.whens.append(time.strftime(CHECKED, time.localtime(one.began)))
        self.ids.append(one.id or self.old_ids.get(cell(one.name), ""))
        self.write()

    def write(self):
        replaced(self.path, lambda part: write_gradebook(
            part, self.done, self.ids, self.programs, self.mode, self.whens,
            self.policy, self.kept))


class Page(Reporter):
    """A page with a grid of students by programs, made anew after each
    student."""

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title)
        self.path = settings.html
        self.when = time.strftime("%Y-%m-%d %H:%M")
        self.done = []
        self.kept = None

    def refused(self):
        page = page_heading(self.path)
        if page is None:
            return ""
        before, score, mode = page
        if before != self.programs:
            return refused_programs(self.path, before, self.programs, "made")
        if mode != self.mode:
            return ("--student: %s says its students were %s, and this "
                    "run would be %s; check again with the options it was "
                    "made with" % (shown(self.path), mode, self.mode))
        worth = points(self.policy.total(self.programs))
        if score != worth:
            return ("--student: %s scores its students out of %s, and "
                    "this run out of %s; check again with the scoring it "
                    "was made with" % (shown(self.path), score, worth))
        return ""

    def start(self, names):
        if self.settings.students:
            rows, whys = read_page(self.path)
            mine = {page_key(n) for n in names}
            # A row on the page is replaced where it stands.
            self.kept = (rows, {k: v for k, v in whys.items()
                                if k not in mine})
        self.write()

    def student(self, one):
        self.done.append((one.name, one.results))
        self.write()

    def write(self):
        replaced(self.path, lambda part: write_html(
            part, self.done, self.programs, self.title, self.policy,
            "%s; %s" % (self.mode, self.when), self.kept))


class Feedback(Reporter):
    """A report for each student, in a file of their own: each fault
    once, no path but their own files'."""

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title)
        self.folder = settings.feedback

    def student(self, one):
        path = os.path.join(self.folder, feedback_name(one.name))
        made = "%s; %s" % (self.mode, time.strftime(
            "%Y-%m-%d %H:%M", time.localtime(one.began)))
        # A path is shown as the grader found it, from a class folder given
        # relative to here as well as whole.
        text = feedback(one.name, one.results, sorted({
            g for f in one.folders for g in (f, os.path.abspath(f))}), made,
            rerun.for_student)

        def write():
            os.makedirs(self.folder, exist_ok=True)
            with open(path + ".part", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(path + ".part", path)
        writing(path, write)


def feedback_note(folder, name):
    """Where a student's feedback went, when their name, spelled out, was
    too long for a file's and was cut; else ""."""
    if not feedback_name_cut(name):
        return ""
    return "%s: feedback written to %s (the name is too long for a file)" % (
        shown(name), shown(os.path.join(folder, feedback_name(name))))


class Gradescope(Reporter):
    """Gradescope's results.json, for the one student it grades."""

    def end(self, students, seconds):
        path = self.settings.gradescope
        pairs = [(one.name, one.results) for one in students]
        writing(path, lambda: write_json(path, gradescope(
            pairs, seconds, self.policy, self.settings.random_visibility)))


class GithubClassroom(Reporter):
    """GitHub Classroom's result, appended to the file GitHub Actions
    reads outputs from."""

    def end(self, students, seconds):
        path = self.settings.github_output
        pairs = [(one.name, one.results) for one in students]
        writing(path, lambda: append_github_output(
            path, github_classroom(pairs, self.policy)))


class Terminal(Reporter):
    """The report on standard output: one program's checks, a folder's
    programs and summary, or a line a student and the class's totals;
    then what the grader itself has to say.  `grader` says the lines and
    knows the places of a class's hand-ins and the runs' isolation."""

    def __init__(self, settings, programs, title, grader):
        super().__init__(settings, programs, title)
        self.grader = grader
        self.say = grader.say

    def student(self, one):
        s = self.settings
        if not s.is_class:
            return
        if s.details:
            self.say("=== %s" % shown(one.name))
            for result in one.results:
                text = program_report(result)
                self.say("--- " + summary_line(result))
                if text:
                    self.say(text.rstrip("\n"))
        self.say(student_line(one.name, one.results))
        self.feedback_note(one.name)

    def feedback_note(self, name):
        if self.settings.feedback:
            note = feedback_note(self.settings.feedback, name)
            if note:
                self.say(note)

    def end(self, students, seconds):
        s = self.settings
        if s.one_program:
            self.one_program(students[0].results[0])
        elif not s.is_class:
            self.folder(s.what[0], students[0].results)
            hint = class_hint(s.what[0])
            if hint:
                self.say(hint)
        else:
            self.class_totals([(one.name, one.results) for one in students])
        if not s.is_class:
            for one in students:
                self.feedback_note(one.name)
        for line in self.grader.namer.unnamed():
            self.say(line)
        if not (s.learner and self.grader.sandbox is not None):
            # A learner's report keeps to what helps mend the program; that
            # its runs were isolated is the teacher's concern.
            self.say(self.grader.isolation_line())

    def one_program(self, result):
        s = self.settings
        self.say("--- %s: %s" % (result.program, shown(result.path)))
        for check in result.checks:
            if check.passed and check.kind != RANDOM:
                self.say("ok   %s" % check.name)
        most, see_all = None, ""
        if s.learner and not s.all and s.case is None:
            most = LEARNER_WAYS
            see_all = rerun.shell(rerun.command(
                s, result.program, result.path, self.grader.places,
                every=True))
        text = program_report(result, most=most, see_all=see_all)
        if text:
            self.say(text.rstrip("\n"))
        self.say(summary_line(result))
        if s.learner and result.status == PASSED and s.case is None:
            self.say(what_was_checked(result))

    def folder(self, folder, results):
        for result in results:
            if result.status == MISSING:
                continue
            self.say("--- %s: %s" % (result.program, shown(result.path)))
            text = program_report(result)
            if text:
                self.say(text.rstrip("\n"))
        self.say("--- summary for %s" % shown(folder))
        for result in results:
            self.say(summary_line(result))
        counts = {}
        for result in results:
            counts[result.status] = counts.get(result.status, 0) + 1
        worth = self.policy.total(r.program for r in results)
        self.say("%d passed, %d failed, %d missing; %s of %s points" % (
            counts.get(PASSED, 0),
            len(results) - counts.get(PASSED, 0) - counts.get(MISSING, 0),
            counts.get(MISSING, 0), points(student_score(results)),
            points(worth)))

    def class_totals(self, results):
        if not results:
            return
        say = self.say
        say("--- %d student%s" % (len(results),
                                  "" if len(results) == 1 else "s"))
        programs = [r.program for r in results[0][1]]
        for program in programs:
            counts = {}
            for _, found in results:
                for r in found:
                    if r.program == program:
                        counts[r.status] = counts.get(r.status, 0) + 1
            say("%s: %s" % (program, ", ".join(
                "%d %s" % (n, s) for s, n in sorted(counts.items()))))
            # Students whose program failed the same way: one mistake the
            # class shares is worth a word to the class, and a known one is
            # named even for one student.
            for key, names in causes(results, program):
                words = cause_words(key)
                if key[0] == LOOKS_LIKE:
                    say("  %d student%s (%s): %s" % (
                        len(names), "" if len(names) == 1 else "s",
                        ", ".join(shown(n) for n in names), words))
                elif len(names) > 1:
                    say("  %d students failed it the same way (%s): %s"
                        % (len(names), ", ".join(shown(n) for n in names),
                           words))
        full = sum(all(r.status == PASSED for r in found)
                   for _, found in results)
        say("%d of %d student%s passed every program" % (
            full, len(results), "" if len(results) == 1 else "s"))


def what_was_checked(result):
    """What a learner's passing program was checked for, and what not."""
    cases = [c for c in result.checks if c.kind == CASE]
    prompts = [c for c in result.checks if c.kind == PROMPT]
    randoms = result.of_kind(RANDOM)
    done = ["%d case%s of the table" % (len(cases),
                                         "" if len(cases) == 1 else "s")]
    if prompts:
        done.append("its prompts, as a keyboard sees them")
    if randoms:
        done.append("%d random inputs against the model" % len(randoms))
    calls = result.of_kind(ROUTINE)
    # The calls are made without the sanitizers: what they must not touch
    # lies against each array instead.
    alone = (", and %d call%s of its routines on their own, each array "
             "right against memory it may not touch" % (
                 len(calls), "" if len(calls) == 1 else "s")) if calls else ""
    return ("checked: %s, built with the sanitizers, which found no memory "
            "error or undefined behaviour in those runs%s; not checked: "
            "uninitialised values that leave the output as it is, which "
            "only valgrind sees (add --valgrind), and inputs none of these "
            "runs gave"
            % (", ".join(done), alone))


def class_hint(folder):
    """A note when a student's folder looks like a class: two or more of
    the folders in it hold programs of their own."""
    holders = []
    for d in sorted(os.listdir(folder), key=handins.alphabetical):
        path = os.path.join(folder, d)
        if d.startswith(".") or os.path.islink(path) or \
                not os.path.isdir(path):
            continue
        found = finding.Folder([path])
        if any(finding.find([], p, found=found)[0] for p in PROGRAMS):
            holders.append(d)
    if len(holders) < 2 or any(os.path.isfile(os.path.join(folder, n))
                               for p in PROGRAMS
                               for n in (p, p + ".exe", p + ".cpp")):
        return ""
    return ("note: %d folders in %s hold programs of their own (%s, ...); "
            "to check each as a student, use --class %s"
            % (len(holders), shown(folder), shown(holders[0]),
               quote(folder)))


def attached(settings, programs, title):
    """The file formats the settings ask for; the terminal's report is
    attached once the grader that says its lines is made."""
    kinds = [(settings.gradebook, Gradebook), (settings.csv, Csv),
             (settings.html, Page), (settings.feedback, Feedback),
             (settings.gradescope, Gradescope),
             (settings.github_classroom, GithubClassroom)]
    return [kind(settings, programs, title) for on, kind in kinds if on]


# What follows is how each file is laid out, read back and written.

CSV_COLUMNS = ["student", "program", "status", "cases_passed", "cases_run",
               "random_passed", "random_run", "score", "max_score",
               "looks_like"]
# A cell a spreadsheet would take for a formula begins with one of these.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


class CsvFile:
    """A CSV file of one row per student and program, its header written at
    once and each student's rows flushed as they come."""

    def __init__(self, path, policy, kept=()):
        self.path = path
        self.policy = policy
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
                result.counts(CASE)[0], result.ran(CASE),
                result.counts(RANDOM)[0], result.ran(RANDOM),
                points(result.score), self.policy.of(result.program),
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


def write_gradebook(path, students, ids, programs, mode, whens, policy,
                    kept=()):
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
                 points(policy.total(programs))]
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
    if result.status == MISSING and result.notes[:1] == [NOTHING]:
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


def write_html(path, students, programs, title, policy, made="",
               kept=None):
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
            if result.status == PASSED:
                cells.append('<td class="%s">%s</td>'
                             % (css, html.escape(label)))
            elif result.status == MISSING:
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
        missing = [r for r in results if r.status == MISSING]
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
               html.escape(made), points(policy.total(programs)), head,
               "\n".join(rows.values()), worth_words(programs, policy),
               "<h2>Why programs are missing</h2>\n<ul id=\"why\">\n%s\n"
               "</ul>\n" % "\n".join(whys.values()) if whys else "",
               causes_part(rows.values(), programs)))
    with open(path, "w", encoding="utf-8") as f:
        f.write(page)


def worth_words(programs, policy):
    """What the programs are worth, in a sentence for the page."""
    worth = {policy.of(p) for p in programs}
    if len(worth) == 1:
        return "Each program is worth %s points" % points(worth.pop())
    return "The programs are worth %s points" % ", ".join(
        "%s %s" % (p, points(policy.of(p))) for p in programs)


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


def gradescope(students, seconds, policy,
               random_visibility="after_due_date"):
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
            split = bool(result.of_kind(RANDOM)) or (
                result.status in ZERO and result.program in READING)
            whole, cases = result.score, result.score
            worth = policy.of(result.program)
            if split:
                cases = round(worth * policy.cases_share * (
                    passed_share(result, CASE)), 2)
            tests.append({
                "name": name, "score": cases,
                "max_score": worth * (policy.cases_share if split else 1),
                "status": ("passed" if result.status == PASSED
                           else "failed"),
                "output": summary_line(result) + "\n" + program_report(
                    result, 10, random=False),
                "output_format": "text", "visibility": "visible",
            })
            if split:
                failed = [c for c in result.of_kind(RANDOM)
                          if c.problems]
                tests.append({
                    "name": name + ": random inputs",
                    "score": round(whole - cases, 2),
                    "max_score": round(
                        worth * (1 - policy.cases_share), 2),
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


def github_classroom(students, policy, limit=GITHUB_LIMIT):
    """The result object GitHub Classroom's grading reporter reads, the
    longest reports cut until its encoding fits in `limit` characters."""
    tests = []
    for student, results in students:
        for result in results:
            tests.append({
                "name": gradebook_name(student, result.program, students),
                "status": "pass" if result.status == PASSED else "fail",
                "message": full_report(result),
                "score": result.score,
                "max_score": policy.of(result.program),
            })
    every = all(t["status"] == "pass" for t in tests)
    data = {"version": 1, "status": "pass" if every else "fail",
            "max_score": policy.total(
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
