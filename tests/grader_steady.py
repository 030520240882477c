#!/usr/bin/env python3
"""Checks that a hand-in gets the same grade on every run, however busy
the machine.  Faults that read or write past an array's end, made at test
time from the project's own sources by a few exact replacements, are each
checked ten times in a row as a learner checks a source (with the
sanitizers, and the one whose output shows what lies past the array
without them too): the ten reports must be byte for byte
the same, points included.  Then a class of three students, one right and
two faulty, is graded held to two cores with a CPU burner on each of them,
and again without the burners: the CSV, the gradebook and the feedback
must be the same byte for byte, but for the time each was made.
"""

import os
import re
import subprocess
import sys

from grader_finding import edited, put
from hand_in import Hand, grade, report, run_checks

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "grader"))
from programs import FOLDERS  # noqa: E402

ROUNDS = 10
# Few random inputs: each check is run ten times over.
COUNT = "--count=20"

# Five employees' hours read into an array of four.
HOURS = ("flat_rate_pay", ("int hours[EMPLOYEES]", "int hours[4]"))
# The second array shown with the first one's length: three values past
# its end.
LENGTH = ("array_show", ("showValues(set2, ARR2_LEN)",
                         "showValues(set2, ARR1_LEN)"))
# The lowest score looked for one element past the end.
LOWEST = ("drop_lowest", ("for (int i = 1; i < size; i++) {\n"
                          "        if (scores[i] < lowest)",
                          "for (int i = 1; i <= size; i++) {\n"
                          "        if (scores[i] < lowest)"))

# A prompt one blank short, after which the program waits for its value.
SHORT = ("drop_lowest", ('<< (i + 1) << ": ";', '<< (i + 1) << ":";'))
# A timeout far longer than a prompt check takes on any machine.
LONG = 120

# What changes from one run to the next by right: when it was made.
WHEN = re.compile(r"\d{4}-\d\d-\d\d[ T]\d\d:\d\d(:\d\d)?")


def steady(texts):
    """Problems when the texts, made one run after another, differ: the
    first line that differs, from the first run and the one that differs."""
    first = texts[0]
    for k, text in enumerate(texts[1:], 2):
        if text == first:
            continue
        a, b = first.splitlines(), text.splitlines()
        line = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y),
                    min(len(a), len(b)))
        return ["run %d differs from run 1 at line %d:\n  run 1: %r\n"
                "  run %d: %r" % (k, line + 1,
                                  a[line] if line < len(a) else "(ended)",
                                  k, b[line] if line < len(b) else "(ended)")]
    return []


def checked(fault, words=()):
    """A check run ten times in a row on one fault's source: the reports
    must be the same, and with the sanitizers fail the program (without
    them, what lies past the array may leave the output right)."""
    program, replacement = fault

    def check(root, mode):
        hand = Hand(root, program)
        put(hand.student, program + ".cpp", edited(program, replacement))
        source = os.path.join(hand.student, program + ".cpp")
        outputs, problems = [], []
        for _ in range(ROUNDS):
            graded = grade(hand, [program, source, COUNT] + list(words)
                           + mode)
            sanitized = "--no-sanitize" not in words
            problems += graded.expect(1 if sanitized else None, [re.compile(
                r"^%s %s: .* of 10 points$" % ("FAIL" if sanitized else
                                               "(ok  |FAIL)", program),
                re.M)])
            outputs.append(graded.output)
            if problems:
                return graded.shown(problems)
        return steady(outputs)
    return check


def prompt_short(root, mode):
    """A prompt one blank short fails both prompt checks as soon as the
    program waits for its value: long before the timeout, which a grader
    that waited for the rest of the prompt would have waited out."""
    program, replacement = SHORT
    hand = Hand(root, "short")
    put(hand.student, program + ".cpp", edited(program, replacement))
    source = os.path.join(hand.student, program + ".cpp")
    problems = []
    for case, said in (
            ("first prompt shows before any input",
             "the prompt must show before the program waits"),
            ("each prompt shows before its value is typed",
             "with nothing typed, the program waited for more input before "
             "asking 'Enter test score number 1: '")):
        graded = grade(hand, [program, source, "--timeout=%d" % LONG,
                              "--case", case] + mode)
        problems += graded.shown(graded.expect(1, ["FAIL %s\n" % case,
                                                   said]))
        if graded.ended - graded.began > LONG:
            problems.append("%s: took %.0f s, as if the grader waited for "
                            "the prompt's end" % (case, graded.ended
                                                  - graded.began))
    return problems


def burn(cores):
    """A process that keeps each of `cores` busy, with nothing but itself."""
    return [subprocess.Popen(
        ["taskset", "-c", str(core), sys.executable, "-c", "while True: pass"],
        stdin=subprocess.DEVNULL) for core in cores]


def class_of_three(hand):
    """ann hands in the project's programs, bo and cy a fault each."""
    for name, program, replacements in (
            ("ann", "flat_rate_pay", ()), ("ann", "drop_lowest", ()),
            ("ann", "array_show", ()),
            ("bo", "flat_rate_pay", (HOURS[1],)),
            ("bo", "drop_lowest", ()),
            ("cy", "drop_lowest", (LOWEST[1],)),
            ("cy", "array_show", (LENGTH[1],))):
        put(os.path.join(hand.student, name), program + ".cpp",
            edited(program, *replacements))
    common = os.path.join(TOP, FOLDERS["array_show"], os.pardir, "common")
    for name in ("ann", "cy"):
        for file in ("show_values.h", "show_values.cpp"):
            with open(os.path.join(common, file)) as f:
                put(os.path.join(hand.student, name), file, f.read())


def busy_class(root, mode):
    """The class graded on two cores, burners on both, then on them
    alone: the same files."""
    hand = Hand(root, "class")
    class_of_three(hand)
    cores = sorted(os.sched_getaffinity(0))[:2]
    if len(cores) == 1:
        cores *= 2
    pinned = ["taskset", "-c", ",".join(str(c) for c in sorted(set(cores)))]
    made = []
    for busy in (True, False):
        out = os.path.join(hand.mark, "busy" if busy else "idle")
        os.mkdir(out)
        burners = burn(cores) if busy else []
        try:
            graded = grade(hand, [
                "--class", hand.student, "--program", "flat_rate_pay",
                "--program", "drop_lowest", "--program", "array_show",
                COUNT, "--csv", os.path.join(out, "grades.csv"),
                "--gradebook", os.path.join(out, "gradebook.csv"),
                "--feedback", os.path.join(out, "feedback")] + mode,
                prefix=pinned, stuck_after=600)
        finally:
            for burner in burners:
                burner.kill()
                burner.wait()
        problems = graded.expect(1, [
            re.compile(r"^ann: 30 of 30 points", re.M)])
        if problems:
            return graded.shown(problems)
        files = {}
        for folder, _, names in os.walk(out):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    files[os.path.relpath(path, out)] = WHEN.sub(
                        "WHEN", f.read())
        made.append(files)
    busy, idle = made
    problems = []
    if sorted(busy) != sorted(idle):
        problems.append("files written busy %s, idle %s"
                        % (sorted(busy), sorted(idle)))
    for name in sorted(set(busy) & set(idle)):
        problems += ["%s: %s" % (name, p)
                     for p in steady([idle[name], busy[name]])]
    if len(busy) < 5:
        problems.append("only %s written" % sorted(busy))
    return problems


def main():
    checks = [
        ("%s.cpp with %s, checked %d times" % (fault[0], fault[1][1].split(
            "\n")[0].strip(), ROUNDS) + (" " + " ".join(words) if words
                                         else ""),
         checked(fault, words), ([],))
        for fault, words in ((HOURS, ()), (LENGTH, ()),
                             (LENGTH, ("--no-sanitize",)), (LOWEST, ()))]
    checks.append(("a prompt one blank short fails at once", prompt_short,
                   ([],)))
    checks.append(("a class graded on two busy cores and again on them "
                   "idle", busy_class, ([],)))
    sys.exit(report(run_checks("grader-steady-", checks[-1:], checks[:-1])))


if __name__ == "__main__":
    main()
