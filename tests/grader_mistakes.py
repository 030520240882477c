#!/usr/bin/env python3
"""Checks that grader/check names each mistake of its catalogue, and
measures how often it names the mistakes of faults written apart from it.

Each mistake of grader/mistakes.py is made from today's source (a
replacement that no longer fits fails it) and handed in alone, as a
student's folder holds it; grader/check runs on the folder as a teacher
runs it, plainly, then with --sanitize, then with --valgrind, until a
report holds the mistake's own "looks like:" line: one of them must.

The faults of tests/student_faults/aside.py and held_out.py were each
written without the catalogue in sight (the first set was then used to
grow it; the second was not).  Each is checked the same way; of those of
a set whose output shows them (those a plain run fails), the share whose
report names the mistake RIGHT says it is, and names nothing else, must be
at least TARGET.  RIGHT gives a mistake of the catalogue, or where none
fits, a kind of fault the differences show (grader/kinds.py).  A fault
that RIGHT gives no name must get no "looks like:" line.

The faults of kinds_held_out.py were written apart from the catalogue and
from the kinds: none may be named wrongly, its share named is said, and
those of NAMED_BY_KIND must get their kind's name.

Run from anywhere: python3 tests/grader_mistakes.py [NAME ...]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TESTS)
CHECK = os.path.join(TOP, "grader", "check")
sys.path.insert(0, os.path.join(TOP, "grader"))

import kinds  # noqa: E402
import mistakes  # noqa: E402
from grader_faults import shown  # noqa: E402
from programs import FOLDERS  # noqa: E402
from student_faults.aside import ASIDE  # noqa: E402
from student_faults.held_out import HELD_OUT  # noqa: E402
from student_faults.kinds_held_out import KINDS_HELD_OUT  # noqa: E402

TARGET = 0.6
MODES = ([], ["--sanitize"], ["--valgrind"])

# What the catalogue calls each fault set aside, when it has it: judged by
# reading the two descriptions and the two edits.
RIGHT = {
    "aside.flat_rate_pay.int_rate": "flat_rate_pay.int_rate",
    "aside.file_numbers.eof_loop": "file_numbers.eof_loop",
    "aside.file_numbers.no_capacity_check": "file_numbers.no_capacity_check",
    "aside.file_numbers.one_too_many": "file_numbers.list_past_end",
    "aside.element_show.one_per_line": "element_show.endl_each",
    "aside.element_show.pre_increment": "element_show.one_to_len",
    "aside.array_show.copied_length": "array_show.wrong_count",
    "aside.array_show.values_no_line_end": "show_values.no_endl",
    "aside.array_show.values_last_missing": "show_values.loop_one_short",
    "aside.array_double.apostrophe": "array_double.apostrophe",
    "aside.drop_lowest.lowest_from_zero": "drop_lowest.lowest_from_zero",
    "aside.drop_lowest.divides_by_four": "drop_lowest.divided_by_four",
    "aside.pin_compare.true_on_first_match": "pin_compare.first_digit_decides",
    "aside.pin_compare.flag_overwritten": "pin_compare.first_digit_decides",
    "aside.parallel_pay.first_rate_for_all": "parallel_pay.first_rate_for_all",
    "aside.array_double.doubles_a_copy": "array_double.copy_doubled",
    "aside.table_show.copied_rows": "table_show.wrong_rows",
    "aside.flat_rate_pay.no_fixed": "flat_rate_pay.precision_without_fixed",
    "aside.parallel_pay.int_gross": "parallel_pay.int_pay",
    "aside.drop_lowest.drops_highest": "drop_lowest.highest_found",
    "aside.division_sales.assigns_total": "division_sales.total_assigned",
    "held_out.flat_rate_pay.rate_int": "flat_rate_pay.int_rate",
    "held_out.flat_rate_pay.no_fixed": "flat_rate_pay.no_fixed",
    "held_out.flat_rate_pay.pay_loop_le": "flat_rate_pay.loop_past_end",
    "held_out.parallel_pay.precision_only":
        "parallel_pay.precision_without_fixed",
    "held_out.parallel_pay.pay_int": "parallel_pay.int_pay",
    "held_out.file_numbers.eof_loop": "file_numbers.eof_loop",
    "held_out.file_numbers.no_capacity": "file_numbers.no_capacity_check",
    "held_out.file_numbers.list_le": "file_numbers.list_past_end",
    "held_out.element_show.endl_each": "element_show.endl_each",
    "held_out.element_show.no_blank": "element_show.no_blank",
    "held_out.element_show.loop_le": "element_show.loop_past_end",
    "held_out.array_show.wrong_length": "array_show.wrong_count",
    "held_out.array_show.values_loop_le": "show_values.loop_past_end",
    "held_out.array_show.values_no_endl": "show_values.no_endl",
    "held_out.array_double.heading_apostrophe": "array_double.apostrophe",
    "held_out.array_double.double_from_one": "array_double.loop_from_one",
    "held_out.drop_lowest.lowest_zero": "drop_lowest.lowest_from_zero",
    "held_out.drop_lowest.lowest_greater": "drop_lowest.highest_found",
    "held_out.drop_lowest.divide_by_four": "drop_lowest.divided_by_four",
    "held_out.division_sales.total_assigned":
        "division_sales.total_assigned",
    "held_out.division_sales.total_uninit": "division_sales.total_not_zeroed",
    "held_out.table_show.indexes_swapped": "table_show.swapped_indexes",
    "held_out.pin_compare.compare_equal": "pin_compare.equal_fails",
    "held_out.pin_compare.else_true": "pin_compare.first_digit_decides",
    "held_out.pin_compare.loop_le": "pin_compare.loop_past_end",
    # Named by what the differences show, the catalogue having none.
    "aside.flat_rate_pay.hours_from_one": kinds.BEHIND,
    "held_out.parallel_pay.rate_prompt": kinds.PROMPT_WORDS,
    "held_out.table_show.rows_le": kinds.TOO_MANY,
    "kinds.flat_rate_pay.pay_cast_to_int": kinds.CUT,
    "kinds.flat_rate_pay.float_pay": kinds.FLOAT,
    "kinds.flat_rate_pay.rate_prompt_shorter": kinds.PROMPT_WORDS,
    "kinds.file_numbers.list_stops_short": kinds.TOO_FEW,
    "kinds.element_show.first_for_all": kinds.FIRST_FOR_ALL,
    "kinds.array_show.values_from_one": kinds.AHEAD,
    "kinds.division_sales.int_total": kinds.CUT,
    "kinds.division_sales.quarter_shortened": kinds.PROMPT_WORDS,
    "kinds.table_show.first_row_for_all": kinds.FIRST_FOR_ALL,
}

# Faults of kinds_held_out.py that must be named by their kind: one of
# each kind the set holds, made from today's sources.
NAMED_BY_KIND = (
    "kinds.flat_rate_pay.pay_cast_to_int",
    "kinds.flat_rate_pay.float_pay",
    "kinds.flat_rate_pay.rate_prompt_shorter",
    "kinds.file_numbers.list_stops_short",
    "kinds.element_show.first_for_all",
    "kinds.array_show.values_from_one",
    "kinds.table_show.first_row_for_all",
)


def made(fault):
    """The faulty text of a catalogue mistake or an aside fault."""
    return mistakes.made(fault, "the file that holds it")


def folder_for(program, fault, text):
    """A student's folder holding the fault as it would be handed in."""
    folder = tempfile.mkdtemp(prefix="mistake-")
    if fault.source.startswith(mistakes.COMMON):
        shutil.copy(os.path.join(TOP, FOLDERS[program], program + ".cpp"),
                    folder)
        name = os.path.basename(fault.source)
    else:
        name = program + ".cpp"
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)
    return folder


def graded(program, fault, text, want=None):
    """(the flags of the mode that fails it, or None; the "looks like:"
    lines of that report; the report).  The modes are tried in turn: for a
    mistake of the catalogue, `want`, until one names it (a read past an
    array prints what lies beyond it, which only the sanitizers' or
    valgrind's layout keeps the same from run to run); else the first
    that fails it."""
    folder = folder_for(program, fault, text)
    first = None
    try:
        for flags in MODES:
            done = subprocess.run(
                [CHECK, folder, "--program", program, "--count=60"] + flags,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, timeout=900)
            report = done.stdout.decode("utf-8", "replace")
            if re.search(r"^ok   %s:" % program, report, re.M):
                continue
            found = (flags, re.findall(r"^looks like: (.*)$", report, re.M),
                     report)
            if want is None or want in found[1]:
                return found
            first = first or found
        return first or (None, [], report)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def right_words(name):
    """The words of the name RIGHT gives a fault, or None."""
    right = RIGHT.get(name)
    if right is None:
        return None
    return mistakes.MISTAKES[right].what if right in mistakes.MISTAKES \
        else right


def measure(title, faults, texts, found, only, target=TARGET):
    """Checks a set of faults written apart from the catalogue: none named
    wrongly, and enough of those the output shows named right (with a
    target; else the share is said); returns how many checks failed."""
    failed = shows = named = by_kind = 0
    for name, program, fault in faults:
        text, why = texts[name]
        if text is None:
            failed += 1
            print("FAIL %s\n  %s" % (name, why.replace("\n", "\n  ")))
            continue
        flags, lines, report = found[(name, program)]
        right = right_words(name)
        want = [right] if right else []
        if flags == []:
            shows += 1
            named += bool(want) and lines == want
            by_kind += bool(want) and lines == want and \
                RIGHT[name] not in mistakes.MISTAKES
        if name in NAMED_BY_KIND and lines != want:
            failed += 1
            print("FAIL %s\n  the grader said %s; it must say 'looks like: "
                  "%s'" % (name, "; ".join("'looks like: %s'" % w
                                           for w in lines) or "nothing",
                           right))
        elif lines and lines != want:
            failed += 1
            print("FAIL %s\n  the grader said %s; it is %s"
                  % (name, "; ".join("'looks like: %s'" % w for w in lines),
                     "; ".join("'looks like: %s'" % w for w in want)
                     if want else "none of the catalogue's mistakes"))
        else:
            print("ok   %s: %s" % (
                name, "named" if lines else "not named, rightly" if not want
                else "not named" if flags is not None else "passes"))
    if shows:
        share = named / shows
        wanted = (", against %.0f%% wanted" % (100 * target)
                  if target else "")
        print("%s %s: %d of the %d whose output shows them named, %.0f%% "
              "(%d by a kind of fault)%s"
              % ("ok  " if not target or share >= target or only
                 else "FAIL", title, named, shows, 100 * share, by_kind,
                 wanted))
        failed += bool(target) and share < target and not only
    return failed


def catalogue_jobs(only):
    for name, mistake in mistakes.MISTAKES.items():
        for program in mistakes.programs_of(mistake):
            if not only or name in only:
                yield name, program, mistake


def main():
    only = set(sys.argv[1:])
    failed = 0
    jobs = list(catalogue_jobs(only))
    aside = [("aside." + name, name.split(".")[0], fault) for name, fault
             in ASIDE.items() if not only or "aside." + name in only]
    held = [("held_out." + name, name.split(".")[0], fault) for name, fault
            in HELD_OUT.items() if not only or "held_out." + name in only]
    apart = [("kinds." + name, name.split(".")[0], fault) for name, fault
             in KINDS_HELD_OUT.items() if not only or "kinds." + name in only]
    texts = {}
    for name, program, fault in jobs + aside + held + apart:
        texts[name] = made(fault)
    runnable = [job for job in jobs + aside + held + apart
                if texts[job[0]][0] is not None]
    with ThreadPoolExecutor(max_workers=2) as pool:
        found = dict(zip([(n, p) for n, p, _ in runnable], pool.map(
            lambda job: graded(job[1], job[2], texts[job[0]][0],
                               mistakes.MISTAKES[job[0]].what
                               if job[0] in mistakes.MISTAKES else None),
            runnable)))
    for name, program, mistake in jobs:
        text, why = texts[name]
        label = "%s (as %s)" % (name, program)
        if text is None:
            failed += 1
            print("FAIL %s\n  %s" % (label, why.replace("\n", "\n  ")))
            continue
        flags, lines, report = found[(name, program)]
        if flags is None:
            failed += 1
            print("FAIL %s\n  grader/check passes it in every mode: it is "
                  "not a mistake its checks see" % label)
        elif mistake.what not in lines:
            failed += 1
            print("FAIL %s\n  grader/check FOLDER --program %s %s did not "
                  "say 'looks like: %s'; its report:\n%s"
                  % (label, program, " ".join(flags), mistake.what,
                     shown(report, 30, "    ")))
        else:
            print("ok   %s%s" % (label, " (%s)" % " ".join(flags)
                                 if flags else ""))
    for title, faults, target in (
            ("the faults set aside", aside, TARGET),
            ("the faults held out", held, TARGET),
            ("the faults held out from the kinds too", apart, None)):
        failed += measure(title, faults, texts, found, only, target)
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
