"""The outputs of a run, one class a format: the terminal's report, the
CSV, the gradebook, the page, the students' feedback, Gradescope's
results and GitHub Classroom's.  Each is told when the run starts, of each
student once checked, and when it ends; a folder is a class of one.  The
CSV, the gradebook, the page and the feedback are each made from the
store of the class's records beside them (store.py), into which a run of
a few students (--student) is merged by key; no output reads its own
file back."""

import base64
import csv
import hashlib
import html
import json
import os
import time
from dataclasses import dataclass, field

import finding
import handins
import rerun
import scoring
import store
from programs import PROGRAMS, READING
from records import (ABSENT, CASE, MISSING, PASSED, PROMPT, RANDOM, ROUTINE,
                     ZERO)
from reports import (LOOKS_LIKE, cause, cause_words, causes, failure_text,
                     feedback, full_report, program_report, status_shown,
                     student_line, summary_line, why_missing)
from scoring import points, student_score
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


class Stored(Reporter):
    """An output made from the store of a class's records beside it
    (store.py): a student checked is put in the store, by key, and the
    output is made anew from every student the store holds, so that
    --student replaces that student's rows and keeps everyone else's as
    they were.  `output` is its file (or folder), `kind` its name in the
    store, `done` the word its refusals say it was written with."""

    kind = ""
    done = "written"

    def __init__(self, settings, programs, title, output):
        super().__init__(settings, programs, title)
        self.output = output
        self.store = store.Store(output, self.kind, programs, self.mode,
                                 points(self.policy.total(programs)),
                                 Checked)
        self.read = None

    def earlier(self):
        """What the store held before this run, or None."""
        if self.read is None:
            self.read = [self.store.read()]
        return self.read[0]

    def refused(self):
        before = self.earlier()
        if before is None:
            if os.path.exists(self.store.path):
                return ("--student: the store of %s's students' records "
                        "(%s) cannot be read: it was changed, cut short or "
                        "written by another version of the grader; check "
                        "the whole class again"
                        % (shown(self.output), shown(self.store.path)))
            if self.kind != "feedback" and os.path.exists(self.output):
                # Its other students' records are not kept anywhere: made
                # anew, it would hold the students checked again alone.
                return ("--student: %s has no store of its students' "
                        "records beside it (%s), so the other students' "
                        "rows cannot be kept; check the whole class again"
                        % (shown(self.output), shown(self.store.path)))
            return ""
        programs, mode, worth = before[:3]
        if programs != self.programs:
            return refused_programs(self.output, programs, self.programs,
                                    self.done)
        if mode != self.mode:
            return ("--student: %s says its students were %s, and this "
                    "run would be %s; check again with the options it was "
                    "%s with" % (shown(self.output), mode, self.mode,
                                 self.done))
        if worth != self.store.worth:
            return ("--student: %s scores its students out of %s, and "
                    "this run out of %s; check again with the scoring it "
                    "was %s with" % (shown(self.output), worth,
                                     self.store.worth, self.done))
        return ""

    def start(self, names):
        if self.settings.students and self.earlier() is not None:
            self.store.keep(self.earlier())
        self.write()

    def student(self, one):
        self.store.add(one)
        self.write()

    def write(self):
        """Makes the output from the store, then writes the store."""
        self.render(self.store.everyone())
        writing(self.store.path, self.store.write)

    def render(self, everyone):
        """Writes the output of these students (Checked, in order)."""


class Csv(Stored):
    """One row per student and program, made anew after each student."""

    kind = "csv"

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title, settings.csv)

    def render(self, everyone):
        replaced(self.output, lambda part: write_csv(part, everyone))


class Gradebook(Stored):
    """One row per student, made anew after each."""

    kind = "gradebook"

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title, settings.gradebook)

    def render(self, everyone):
        # When each student was checked, to the second: a class takes
        # minutes, and a student checked again later says so.
        replaced(self.output, lambda part: write_gradebook(
            part, [(one.name, one.results) for one in everyone],
            [one.id for one in everyone], self.programs,
            [self.store.mode_of(one.key) for one in everyone],
            [time.strftime(CHECKED, time.localtime(one.began))
             for one in everyone], self.policy))


class Page(Stored):
    """A page with a grid of students by programs, made anew after each
    student."""

    kind = "page"
    done = "made"

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title, settings.html)
        self.when = time.strftime("%Y-%m-%d %H:%M")

    def render(self, everyone):
        replaced(self.output, lambda part: write_html(
            part, [(one.name, one.results) for one in everyone],
            self.programs, self.title, self.policy,
            "%s; %s" % (self.mode, self.when)))


class Feedback(Stored):
    """A report for each student, in a file of their own: each fault
    once, no path but their own files'.  The store lists the files the
    grader wrote, so that a folder used again keeps no file of a student
    no longer in the class."""

    kind = "feedback"

    def __init__(self, settings, programs, title):
        super().__init__(settings, programs, title, settings.feedback)
        self.folder = settings.feedback

    def start(self, names):
        before = self.earlier()
        if before is None:
            return
        if self.settings.students:
            self.store.keep(before)
        else:
            # The files written before stay listed until the end, where
            # those of students not in the class now are removed.
            self.store.files = dict(before[4])

    def student(self, one):
        one = self.store.add(one)
        names = feedback_names(self.store.everyone())
        # A student whose name another's now shares moves to a file that
        # tells them apart.
        for key, name in names.items():
            old = self.store.files.get(key)
            moved = os.path.join(self.folder, name)
            if key != one.key and old and old != name and os.path.isfile(
                    os.path.join(self.folder, old)):
                writing(moved, lambda old=old, moved=moved: os.replace(
                    os.path.join(self.folder, old), moved))
                self.store.files[key] = name
        path = os.path.join(self.folder, names[one.key])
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
        old = self.store.files.get(one.key)
        if old and old != names[one.key] and old not in names.values():
            remove_file(os.path.join(self.folder, old))
        self.store.files[one.key] = names[one.key]
        writing(self.store.path, self.store.write)

    def end(self, students, seconds):
        names = set(feedback_names(self.store.everyone()).values())
        gone = [k for k in self.store.files if k not in self.store.students]
        if not gone:
            return
        for key in gone:
            if self.store.files[key] not in names:
                remove_file(os.path.join(self.folder, self.store.files[key]))
            del self.store.files[key]
        writing(self.store.path, self.store.write)


def remove_file(path):
    """Removes a file the grader wrote before, if it is still there."""
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def feedback_names(everyone):
    """The file each student's feedback goes in, by key: their name's
    (feedback_name), or where two students' names make the same file, the
    name with the key after it, "Ann Lee (10001).txt", so that each has a
    file of their own."""
    plain = {}
    for one in everyone:
        plain.setdefault(feedback_name(one.name), []).append(one.key)
    return {one.key: feedback_name(one.name) if len(
        plain[feedback_name(one.name)]) == 1 else file_name(
            "%s (%s)" % (shown(one.name), shown(one.key)))
        for one in everyone}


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
            if result.status in ABSENT:
                continue
            self.say("--- %s: %s" % (result.program, shown(result.path)))
            text = program_report(result)
            if text:
                self.say(text.rstrip("\n"))
        self.say("--- summary for %s" % shown(folder))
        for result in results:
            self.say(summary_line(result))
        passed = sum(r.status == PASSED for r in results)
        absent = sum(r.status in ABSENT for r in results)
        worth = self.policy.total(r.program for r in results)
        self.say("%d passed, %d failed, %d missing; %s of %s points" % (
            passed, len(results) - passed - absent, absent,
            points(student_score(results)), points(worth)))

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
                        word = status_shown(r).word
                        counts[word] = counts.get(word, 0) + 1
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


def write_csv(path, everyone):
    """The CSV of these students (Checked): its header, then a row for
    each student and program."""
    with open(path, "w", newline="", encoding="utf-8") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(CSV_COLUMNS)
        for one in everyone:
            for result in one.results:
                # Run means run: checks skipped after a timeout are left
                # out.
                out.writerow([
                    cell(one.name), result.program,
                    status_shown(result).cell, result.counts(CASE)[0],
                    result.ran(CASE), result.counts(RANDOM)[0],
                    result.ran(RANDOM), points(result.score),
                    result.policy.of(result.program),
                    cell("; ".join(result.looks_like))])


def write_gradebook(path, students, ids, programs, modes, whens, policy):
    """One row per student for a gradebook: name, id, total, most, the
    score of each program, how and when (`modes` and `whens`, one a
    student) they were checked, then each program's status, which tells a
    0 that is missing from one that failed.  In UTF-8 with a byte-order
    mark, by which a spreadsheet knows the encoding."""
    header = gradebook_header(programs)
    with open(path, "w", newline="", encoding="utf-8-sig") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(header)
        for (name, results), number, mode, when in zip(students, ids, modes,
                                                       whens):
            by_program = {r.program: r for r in results}
            out.writerow(
                [cell(name), cell(number), points(student_score(results)),
                 points(policy.total(programs))]
                + [points(by_program[p].score) if p in by_program else ""
                   for p in programs] + [mode, when]
                + [status_shown(by_program[p]).book if p in by_program
                   else "" for p in programs])


def gradebook_header(programs):
    # The status columns come last, so that a script that reads the
    # columns before them by place still finds them there.
    return (["student", "id", "total", "max_score"] + programs
            + ["mode", "checked"] + [p + "_status" for p in programs])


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


def write_html(path, students, programs, title, policy, made=""):
    """One page, no script and no external file: a grid of students by
    programs; each failure opens to its full report.  `made` says how and
    when.  students: (name, results) pairs, in the class's order."""
    rows, whys = [], []
    for name, results in students:
        key = html.escape(shown(name), quote=True)
        by_program = {r.program: r for r in results}
        # The score beside the name, where a gradebook's eye looks first.
        cells = ["<th scope=\"row\">%s</th>" % html.escape(shown(name)),
                 "<td>%s</td>" % points(student_score(results))]
        for program in programs:
            result = by_program.get(program)
            if result is None:
                cells.append("<td></td>")
                continue
            css = status_shown(result).css
            word = status_shown(result).word
            label = "%s %s" % (word, points(result.score))
            if result.status == PASSED:
                cells.append('<td class="%s">%s</td>'
                             % (css, html.escape(label)))
            elif result.status in ABSENT:
                # Where it was looked for shows when the pointer rests on it.
                cells.append('<td class="%s" title="%s">%s</td>'
                             % (css, html.escape("; ".join(
                                 missing_notes(result))), html.escape(word)))
            else:
                cells.append(
                    '<td class="%s" data-program="%s" data-cause="%s">'
                    '<details><summary>%s</summary>'
                    '<pre>%s</pre></details></td>'
                    % (css, html.escape(program),
                       html.escape(shown(cause(result))),
                       html.escape(label),
                       html.escape(full_report(result))))
        rows.append('<tr data-student="%s">%s</tr>' % (key, "".join(cells)))
        missing = [r for r in results if r.status in ABSENT]
        if missing:
            said = why_missing(missing[0])
            where = said.split("; ", 1)[1] if "; looked at" in said else \
                said if not said.startswith("no ") else "nothing like them"
            whys.append('<li data-student="%s">%s: no %s; %s</li>' % (
                key, html.escape(shown(name)),
                html.escape(", ".join(r.program for r in missing)),
                html.escape(where)))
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
               "\n".join(rows), worth_words(programs, policy),
               "<h2>Why programs are missing</h2>\n<ul id=\"why\">\n%s\n"
               "</ul>\n" % "\n".join(whys) if whys else "",
               causes_part(students, programs)))
    with open(path, "w", encoding="utf-8") as f:
        f.write(page)


def worth_words(programs, policy):
    """What the programs are worth, in a sentence for the page."""
    worth = {policy.of(p) for p in programs}
    if len(worth) == 1:
        return "Each program is worth %s points" % points(worth.pop())
    return "The programs are worth %s points" % ", ".join(
        "%s %s" % (p, points(policy.of(p))) for p in programs)


def causes_part(students, programs):
    """The page's list of why programs failed, a program's causes with the
    students each holds.  students: (name, results) pairs."""
    found = {}
    for name, results in students:
        for result in results:
            why = shown(cause(result)) if result.status not in (
                (PASSED,) + ABSENT) else ""
            if why:
                found.setdefault(result.program, {}).setdefault(
                    why, []).append(shown(name))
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


def missing_notes(result):
    """What the page says, where the pointer rests, of a program not
    there: where it was looked for, or that nothing was handed in."""
    return result.notes if result.status == MISSING else [
        why_missing(result)]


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
            cases, cases_worth, randoms, randoms_worth = scoring.split(
                result, split)
            tests.append({
                "name": name, "score": cases, "max_score": cases_worth,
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
                    "score": randoms, "max_score": randoms_worth,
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
    fitting = []
    used = 0
    for line in lines:
        if used + len(line) > size:
            break
        fitting.append(line)
        used += len(line)
    if not fitting:
        fitting = [lines[0][:size] + "\n"]
    return "".join(fitting) + (
        "(%d more lines of this report are left out here, to fit in what "
        "GitHub Classroom takes; grader/check shows them all)\n"
        % (len(lines) - len(fitting)))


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
    with nothing in it that a file name cannot hold (file_name)."""
    return file_name(shown(name))


def file_name(text):
    """A name as shown, made a feedback file's: a name too long for a
    file is cut, and ends with a mark of the whole name, so that two
    names alike in their first letters stay two files."""
    text = text.replace("/", "_").replace("\\", "_")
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
