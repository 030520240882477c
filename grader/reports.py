"""The text a person reads of a program's or a student's results: the
summary lines, a program's report, the grouping of its faults, the causes
a class shares and a student's feedback."""

import os
import re

from scoring import POLICY
from grading import share_words
from showing import name as shown, quote


def indented(problem):
    return "  " + problem.rstrip("\n").replace("\n", "\n  ")


def failure_text(check):
    """The whole report of one failed check."""
    return "FAIL %s\n%s\n" % (check.name, "\n".join(
        indented(p) for p in check.problems))


def tally(what, passed, total):
    """"3 cases passed" or "1 of 3 cases failed"; what is a plural."""
    if total == 1:
        what = what[:-1]
    if passed < total:
        return "%d of %d %s failed" % (total - passed, total, what)
    return "%d %s passed" % (total, what)


def summary_line(result):
    """One line on a program: its status, what passed, its score."""
    if result.status == "missing":
        return "missing %s: %s" % (result.program, result.notes[0])
    worth = points(POLICY.of(result.program))
    if result.status == "does not compile":
        return "FAIL %s: does not compile; 0 of %s points" % (
            result.program, worth)
    if result.status in ("could not be started", "not graded"):
        return "FAIL %s: %s; 0 of %s points" % (
            result.program, result.notes[0], worth)
    # What ran, then what was skipped and why; a skipped check scores as
    # a failed one.
    parts = []
    for kind, what in (("case", "cases"), ("random", "random inputs")):
        ran = [c for c in result.of_kind(kind) if not c.skipped]
        if ran:
            parts.append(tally(what, sum(c.passed for c in ran), len(ran)))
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
    word = "ok  " if result.status == "passed" else "FAIL"
    return "%s %s: %s; %s of %s points" % (
        word, result.program, text, points(result.score), worth)


# What a random input's report says once its report is no longer kept.
NOT_KEPT = "(report not kept)"
# What a student of the roster with no folder is, instead of a program's
# place.
NOTHING = "nothing handed in"
# The statuses that score nothing, whatever ran.
ZERO = ("missing", "does not compile", "could not be started", "not graded")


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
    shown_ways = 0
    for checks in groups.values():
        first = checks[0]
        if most is not None and shown_ways == most:
            more = len(groups) - most
            out.append("(%d more way%s of failing not shown; to see them "
                       "all:\n  %s)\n" % (more, "" if more == 1 else "s",
                                           see_all))
            break
        if first.kind == "random":
            random_failures += 1
            if random_failures > shown_random:
                continue
        shown_ways += 1
        text = failure_text(first)
        if len(checks) > 1:
            # The title is one check's, which may say nothing of what the
            # others share: said at once, under it.
            names = [c.name for c in checks[1:]]
            head, rest = text.split("\n", 1)
            text = ("%s\n  (the first of %d checks that failed the same "
                    "way: its title names this check only, not what they "
                    "share; the others: %s%s)\n%s"
                    % (head, len(checks), "; ".join(names[:4]),
                       "; ..." if len(names) > 4 else "", rest))
        out.append(text)
    if random_failures > shown_random and most is None:
        out.append("(%d more random inputs failed, not shown)\n"
                   % (random_failures - shown_random))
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
    heading = ("the compiler's messages" if result.status ==
               "does not compile" else "warnings (not counted)")
    return "%s:\n%s\n" % (heading, indented(result.compiler))


def fault_groups(result, random=True):
    """The failed checks by way of failing (fault_key), in order, a case of
    the table before a random input; and how many random inputs failed
    whose reports were not kept.  Without `random`, only the cases."""
    groups = {}
    unkept = 0
    for check in result.checks:
        if check.problems == [NOT_KEPT]:
            unkept += random
        elif check.problems and (random or check.kind != "random"):
            groups.setdefault(fault_key(check), []).append(check)
    return groups, unkept


def shown_notes(result):
    """The notes a report shows; for these statuses the first is the
    summary line's reason, said there already."""
    said_once = result.status in ("missing", "could not be started",
                                  "not graded")
    return result.notes[1 if said_once else 0:]


def student_score(results):
    return sum(r.score for r in results)


def student_line(name, results):
    """One line on a student: the score, then the programs by status."""
    groups = {}
    for result in results:
        groups.setdefault(result.status, []).append(result.program)
    parts = []
    for status in ("passed", "failed", "timed out", "does not compile",
                   "could not be started", "not graded", "missing"):
        names = groups.get(status, [])
        if status == "passed" and names:
            parts.append("%d passed" % len(names))
        elif names:
            parts.append("%s: %s" % (status, " ".join(names)))
    return "%s: %s of %s points; %s" % (
        shown(name), points(student_score(results)),
        points(POLICY.total(r.program for r in results)),
        "; ".join(parts))


def full_report(result):
    """A program's report for a file: its summary line, then the rest."""
    return summary_line(result) + "\n" + program_report(result, 10)


def fault_key(check):
    """What tells one fault from another among a program's failed checks:
    where its first difference is, or its first words, so that one mistake
    seen on many inputs is shown once."""
    said = []
    ended = ""
    for problem in check.problems:
        first = problem.split("\n", 1)[0]
        # What the run was given says nothing of how it failed.
        if first.startswith("standard input") or re.match(r"^\S+:$", first):
            continue
        if " differs at " in first:
            first = first.split(", marked")[0]
        if ENDED.match(first) and not ended:
            # A crash differs from a wrong line at the same place.
            ended = first
        said.append(re.sub(r", column \d+", "", first))
    if not said:
        return ""
    return said[0] if not ended or ended == said[0] else "%s; %s" % (
        said[0], ended)


# How a report says a run ended otherwise than it should.
ENDED = re.compile(r"^(ended by signal |exit status \d+, expected )")


def cause(result):
    """Why a failed program failed, for counting a class's causes: the
    known mistakes it looks like, or else how its first failed check
    failed (fault_key); "" when it did not fail a check."""
    if result.status != "failed":
        return ""
    if result.looks_like:
        return "looks like: " + "; ".join(result.looks_like)
    for check in result.checks:
        if check.problems and check.problems != [NOT_KEPT]:
            return fault_key(check)
    return ""


def causes(students, program):
    """(cause, the students' names) for one program of a class, most
    students first: students is (name, results) pairs."""
    found = {}
    for name, results in students:
        for result in results:
            key = cause(result) if result.program == program else ""
            if key:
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
        groups, _ = fault_groups(result)
        own = mine(result.path) if result.path else ""
        for checks in groups.values():
            first = checks[0]
            if len(checks) > 1:
                out.append("%d checks failed like this one:\n"
                           % len(checks))
            problems = [mine(p) for p in first.problems
                        if not p.startswith("to run this check again")]
            if own:
                problems.append("to run this check again:\n  %s" % " ".join(
                    quote(w) for w in ["grader/check", result.program, own,
                                       "--case", first.name]))
            out.append("FAIL %s\n%s\n" % (first.name, "\n".join(
                indented(p) for p in problems)))
        out += ["note: %s\n" % mine(note) for note in shown_notes(result)]
    out.append("\n%s: %s of %s points\n" % (
        shown(name), points(student_score(results)),
        points(POLICY.total(r.program for r in results))))
    return "".join(out)
