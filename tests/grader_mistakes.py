#!/usr/bin/env python3
"""Checks that grader/check names each mistake of its catalogue, and
measures how often it names the mistakes of faults written apart from it.

Each mistake of grader/mistakes.py is made from today's source (a
replacement that no longer fits fails it) and handed in alone, as a
student's folder holds it; grader/check runs on the folder as a teacher
runs it, plainly, and where the program passes that way with --sanitize,
then with --valgrind.  Its report must hold the mistake's own "looks
like:" line.

The faults of tests/student_faults/aside.py were written without the
catalogue in sight.  Each is checked the same way; of those whose output
shows them (those a plain run fails), the share whose report names the
mistake RIGHT says it is, and names nothing else, must be at least
TARGET.  A fault that RIGHT gives no name must get no "looks like:" line.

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

import mistakes  # noqa: E402
from programs import FOLDERS  # noqa: E402
from student_faults.aside import ASIDE  # noqa: E402

TARGET = 0.6
MODES = ([], ["--sanitize"], ["--valgrind"])

# What the catalogue calls each fault set aside, when it has it: judged by
# reading the two descriptions and the two edits.
RIGHT = {
    "flat_rate_pay.int_rate": "flat_rate_pay.int_rate",
    "file_numbers.eof_loop": "file_numbers.eof_loop",
    "file_numbers.no_capacity_check": "file_numbers.no_capacity_check",
    "file_numbers.one_too_many": "file_numbers.list_past_end",
    "element_show.one_per_line": "element_show.endl_each",
    "element_show.pre_increment": "element_show.one_to_len",
    "array_show.copied_length": "array_show.wrong_count",
    "array_show.values_no_line_end": "show_values.no_endl",
    "array_show.values_last_missing": "show_values.loop_one_short",
    "array_double.apostrophe": "array_double.apostrophe",
    "drop_lowest.lowest_from_zero": "drop_lowest.lowest_from_zero",
    "drop_lowest.divides_by_four": "drop_lowest.divided_by_four",
    "pin_compare.true_on_first_match": "pin_compare.first_digit_decides",
}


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


def graded(program, fault, text):
    """(the flags of the first mode that fails it, or None; the "looks
    like:" lines of that report; the report)."""
    folder = folder_for(program, fault, text)
    try:
        for flags in MODES:
            done = subprocess.run(
                [CHECK, folder, "--program", program, "--count=60"] + flags,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, timeout=900)
            report = done.stdout.decode("utf-8", "replace")
            if re.search(r"^ok   %s:" % program, report, re.M):
                continue
            return flags, re.findall(r"^looks like: (.*)$", report,
                                     re.M), report
        return None, [], report
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def shown(report, lines=30):
    cut = report.splitlines()
    text = "\n".join("    " + line for line in cut[:lines])
    if len(cut) > lines:
        text += "\n    (%d more lines)" % (len(cut) - lines)
    return text


def catalogue_jobs(only):
    for name, mistake in mistakes.MISTAKES.items():
        for program in mistakes.programs_of(mistake):
            if not only or name in only:
                yield name, program, mistake


def main():
    only = set(sys.argv[1:])
    failed = 0
    jobs = list(catalogue_jobs(only))
    aside = [(name, name.split(".")[0], fault) for name, fault in
             ASIDE.items() if not only or name in only]
    texts = {}
    for name, program, fault in jobs + aside:
        texts[name] = made(fault)
    runnable = [job for job in jobs + aside if texts[job[0]][0] is not None]
    with ThreadPoolExecutor(max_workers=2) as pool:
        found = dict(zip([(n, p) for n, p, _ in runnable], pool.map(
            lambda job: graded(job[1], job[2], texts[job[0]][0]),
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
                     shown(report)))
        else:
            print("ok   %s%s" % (label, " (%s)" % " ".join(flags)
                                 if flags else ""))
    shows = named = 0
    for name, program, fault in aside:
        text, why = texts[name]
        if text is None:
            failed += 1
            print("FAIL aside %s\n  %s" % (name, why.replace("\n", "\n  ")))
            continue
        flags, lines, report = found[(name, program)]
        right = RIGHT.get(name)
        want = [mistakes.MISTAKES[right].what] if right else []
        if flags == []:
            shows += 1
            named += bool(want) and lines == want
        if lines and lines != want:
            failed += 1
            print("FAIL aside %s\n  the grader said %s; it is %s"
                  % (name, "; ".join("'looks like: %s'" % w for w in lines),
                     "'looks like: %s'" % want[0] if want else
                     "none of the catalogue's mistakes"))
        else:
            print("ok   aside %s: %s" % (
                name, "named" if lines else "not named, rightly" if not want
                else "not named" if flags is not None else "passes"))
    if shows:
        share = named / shows
        print("%s the faults set aside: %d of the %d whose output shows "
              "them named, %.0f%%, against %.0f%% wanted"
              % ("ok  " if share >= TARGET or only else "FAIL", named, shows,
                 100 * share, 100 * TARGET))
        failed += share < TARGET and not only
    print("%d failed" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
