"""The text a person reads of a program's or a student's results: the
summary lines, a program's report, the grouping of its faults, the causes
a class shares and a student's feedback."""

import os
import re
from collections import namedtuple

import records
import showing
from records import (ABSENT, CASE, FAILED, MEMCHECK, MISSING,
                     NOTHING_HANDED_IN, NO_BUILD, NOT_GRADED, NOT_STARTED,
                     PASSED, PROMPT, RANDOM, ROUTINE, STATUSES, TIMED_OUT)
from scoring import points, student_score, worth_of
from showing import fault_words, listed, name as shown, share_words

# What the grader's outputs make of a status: the word a report says it in
# (a student's line, a class's totals, the page's cell), the CSV's cell,
# the gradebook's cell, and the page's class for its colour.
Shown = namedtuple("Shown", "word cell book css")
STATUS_SHOWN = {
    PASSED: Shown("passed", "passed", "passed", "passed"),
    FAILED: Shown("failed", "failed", "failed", "failed"),
    TIMED_OUT: Shown("timed out", "timed out", "timed out", "timed-out"),
    NO_BUILD: Shown("does not compile", "does not compile",
                    "does not compile", "does-not-compile"),
    NOT_STARTED: Shown("could not be started", "could not be started",
                       "could not be started", "could-not-be-started"),
    NOT_GRADED: Shown("not graded", "not graded", "not graded",
                      "not-graded"),
    MISSING: Shown("missing", "missing", "missing", "missing"),
    # A program of a student with no folder is missing as any other is;
    # the gradebook, which tells one 0 from another, says why.
    NOTHING_HANDED_IN: Shown("missing", "missing", "nothing handed in",
                             "missing"),
}
# What a student of the roster with no folder is, instead of a program's
# place.
NOTHING = "nothing handed in"


def status_shown(result):
    """What the outputs make of a result's status (STATUS_SHOWN)."""
    return STATUS_SHOWN[result.status]


def why_missing(result):
    """Why a program that is not there is missing: where it was looked
    for, or that nothing was handed in."""
    if result.status == NOTHING_HANDED_IN:
        return NOTHING
    return result.notes[0] if result.notes else ""


def indented(problem):
    return "  " + problem.rstrip("\n").replace("\n", "\n  ")


def failure_text(check):
    """The whole report of one failed check."""
    return "FAIL %s\n%s\n" % (check.name, "\n".join(
        indented(p) for p in check.problems))


# What a count of checks of each kind is of, one and more.
KIND_WORDS = {CASE: ("case", "cases"),
              PROMPT: ("prompt check", "prompt checks"),
              ROUTINE: ("routine check", "routine checks"),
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
    if result.status in ABSENT:
        return "%s %s: %s" % (status_shown(result).word, result.program,
                              why_missing(result))
    worth = points(result.policy.of(result.program))
    if result.status == NO_BUILD:
        return "FAIL %s: does not compile; 0 of %s points" % (
            result.program, worth)
    if result.status in (NOT_STARTED, NOT_GRADED):
        return "FAIL %s: %s; 0 of %s points" % (
            result.program, result.notes[0], worth)
    # What ran of each kind, then what was skipped and why; a skipped
    # check scores as a failed one.
    parts = []
    for kind in records.KINDS:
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
            share_words(result.policy.memory_error_share))
    if result.undefined:
        text += ("; undefined behaviour found (%s), which costs %s of its "
                 "points" % (listed(result.undefined), share_words(
                     result.policy.undefined_behaviour_share)))
    near = sum(bool(c.near) for c in result.checks)
    if near:
        text += "; %d near miss%s, each counted %s" % (
            near, "" if near == 1 else "es",
            share_words(result.policy.near_miss_share))
    slips = sum(c.slip for c in result.checks)
    if slips:
        text += "; %d prompt slip%s, each counted %s" % (
            slips, "" if slips == 1 else "s",
            share_words(result.policy.prompt_slip_share))
    word = "ok  " if result.status == PASSED else "FAIL"
    return "%s %s: %s; %s of %s points" % (
        word, result.program, text, points(result.score), worth)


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


def student_line(name, results):
    """One line on a student: the score, then the programs by status."""
    groups = {}
    for result in results:
        groups.setdefault(status_shown(result).word, []).append(
            result.program)
    parts = []
    for word in dict.fromkeys(STATUS_SHOWN[s].word for s in STATUSES):
        names = groups.get(word, [])
        if word == STATUS_SHOWN[PASSED].word and names:
            parts.append("%d passed" % len(names))
        elif names:
            parts.append("%s: %s" % (word, " ".join(names)))
    return "%s: %s of %s points; %s" % (
        shown(name), points(student_score(results)),
        points(worth_of(results)),
        "; ".join(parts))


def full_report(result):
    """A program's report for a file: its summary line, then the rest."""
    return summary_line(result) + "\n" + program_report(result, 10)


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
            if check.kind == PROMPT:
                # Its record holds the words typed and the command that
                # makes it again, which no other student's shares: what
                # students share is the check they failed.
                return (FAILED, ((PROMPT, check.name),))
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


def own_paths(text, folders):
    """`text` with each path in one of the student's `folders` made
    relative to it, and the folder itself called "your folder".  Only a
    whole path is taken for one: a folder given as "" or "." (a source
    checked in the folder it is in) names no path, and "ann" inside
    "joanne" is no path of ann's."""
    named = {os.path.normpath(f) for f in folders if f}
    named = sorted((f for f in named if f != os.curdir), key=len,
                   reverse=True)
    if not named:
        return text
    # Starts where a path can start, and ends with the folder's last
    # letter, before its separator or where a path can end.
    place = re.compile(r"(?<![^\s'\"`(=:])(%s)(?:(%s)|(?=[\s'\"`),:;]|$))" % (
        "|".join(re.escape(f) for f in named), re.escape(os.sep)), re.M)
    return place.sub(lambda m: "" if m.group(2) else "your folder", text)


def feedback(name, results, folders, made, again):
    """A report written for the student: each program's line, how it was
    found, and each distinct fault once, with how many checks it failed,
    its first input and difference, and the command that runs it again on
    the student's own file (again(program, file, check name) makes it); no
    path of the teacher's machine."""
    def mine(text):
        return own_paths(text, folders)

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
                problems.append("to run this check again:\n  %s" % again(
                    result.program, own, first.name))
            out.append("FAIL %s\n%s\n" % (first.name, "\n".join(
                indented(p) for p in problems)))
        if unkept:
            out.append("(%d more random inputs failed; their reports were "
                       "not kept)\n" % unkept)
        out += ["note: %s\n" % mine(note) for note in shown_notes(result)]
    out.append("\n%s: %s of %s points\n" % (
        shown(name), points(student_score(results)),
        points(worth_of(results))))
    return "".join(out)
