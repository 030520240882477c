#!/usr/bin/env python3
"""Checks that grader/check finds a program by what it prints where
nothing else tells it: sources named after no program, without the
program's words or the routines it names, made at test time from the
project's own sources by a few exact replacements (a replacement that no
longer fits the source fails the test).  An element_show whose showValue
is renamed, saved as Program1.cpp, and an array_show with its own routine
of another name, saved as lab.cpp, are found and graded; a source that
prints no program's output is left alone and the program it is not stays
missing, its line as before; a source that prints a program found by its
name is not taken for it, nor for a missing one; and one whose output
differs only in a line break at its end, or a drop_lowest whose prompts
lost their capital (and so its words), is found, nearly, and fails.  A
fault of the grader's in that last way leaves the program missing, says
so, and costs the student nothing else.
"""

import os
import re
import sys

from hand_in import Hand, grade, report, run_checks, sandbox_works

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "grader"))
from programs import FOLDERS  # noqa: E402

PROGRAMS = ["--program", "element_show", "--program", "array_show",
            "--program", "pin_compare", "--program", "drop_lowest",
            "--count=5"]
SHOW_VALUES = os.path.join(TOP, "array_passing", "common", "show_values.cpp")


def source_of(path):
    with open(path) as f:
        return f.read()


def edited(program, *replacements):
    """A program's source with each (old, new) replaced once; stops the
    test where the source no longer holds an old text."""
    text = source_of(os.path.join(TOP, FOLDERS[program], program + ".cpp"))
    for old, new in replacements:
        if old not in text:
            raise SystemExit("%s.cpp no longer holds %r: the fault made "
                             "from it must change" % (program, old))
        text = text.replace(old, new)
    return text


# element_show with its routine renamed, as a student renames it.
DISPLAY = ("showValue", "display")
# array_show with the shared routine written into it under another name.
OWN_ROUTINE = ('#include "show_values.h"\n', source_of(SHOW_VALUES).split(
    '#include "show_values.h"\n', 1)[1].replace("showValues", "printArray"))
# element_show's values, changed: the output of no program.
OTHER_VALUES = ("{5, 10, 15", "{1, 2, 3")
# element_show that ends its line: nearly its output.
LINE_END = ("    std::cout.flush();\n",
            "    std::cout << '\\n';\n    std::cout.flush();\n")
# drop_lowest's prompts without their capital, and so without its words,
# and one of its routines renamed.
LOWER_CASE = ("Enter test score number", "enter test score number")
READ_SCORES = ("getTestScores", "readScores")


# A grader/check whose telling of a program by its output fails, as a
# fault of the grader's own would.
PLANTED = """
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import cli, finding
def by_output(printed, missing):
    raise FileNotFoundError(2, "a planted fault")
finding.by_output = by_output
sys.exit(cli.main(sys.argv[2:]))
"""


def put(folder, name, text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def by_output(root, mode):
    hand = Hand(root, "by-output")
    ana = os.path.join(hand.student, "ana")
    put(ana, "Program1.cpp", edited("element_show", DISPLAY))
    put(ana, "lab.cpp", edited("array_show", ("showValues", "printArray"),
                               OWN_ROUTINE))
    put(ana, "Program9.cpp", edited("element_show", DISPLAY, OTHER_VALUES))
    bo = os.path.join(hand.student, "bo")
    put(bo, "element_show.cpp", edited("element_show", OTHER_VALUES))
    put(bo, "Program2.cpp", edited("element_show", DISPLAY))
    cy = os.path.join(hand.student, "cy")
    put(cy, "Program4.cpp", edited("element_show", DISPLAY, LINE_END))
    put(cy, "Program5.cpp", edited("drop_lowest", LOWER_CASE,
                                            READ_SCORES))
    # Three students, each with sources built twice: more than one
    # program's time on a busy machine.
    graded = grade(hand, ["--class", hand.student, "--details"] + PROGRAMS
                   + mode, stuck_after=120)
    found = "note: found %s, by what it prints (its output on the case %s"
    problems = graded.expect(1, [
        # Found, and graded: their routines, renamed, fail their checks.
        "ana: 4.17 of 40 points; failed: element_show array_show; missing: "
        "pin_compare drop_lowest\n",
        found % (os.path.join(ana, "Program1.cpp"), "'the eight values')\n"),
        found % (os.path.join(ana, "lab.cpp"), "'both arrays')\n"),
        "no pin_compare, pin_compare.exe or pin_compare.cpp in %s or up to "
        "6 folders below it, in any spelling; looked at Program1.cpp, "
        "Program9.cpp, lab.cpp\n" % ana,
        # Her element_show's values are wrong, its showValue right.
        "bo: 7.5 of 40 points; failed: element_show; missing: array_show "
        "pin_compare drop_lowest\n",
        re.compile(r"^cy: [\d.]+ of 40 points; failed: element_show "
                   r"drop_lowest; missing: array_show pin_compare$", re.M),
        found % (os.path.join(cy, "Program4.cpp"), "'the eight values', "
                 "differing only in the line breaks at its end)\n"),
        found % (os.path.join(cy, "Program5.cpp"), "'four scores on one "
                 "line', differing only in the case of its letters)\n")],
        ["Program9.cpp, by", "Program2.cpp, by", "cy: 0 of"], seconds=120)
    return graded.shown(problems)


def planted(root, mode):
    hand = Hand(root, "planted")
    put(hand.student, "Program1.cpp", edited("element_show", DISPLAY))
    put(hand.student, "pin_compare.cpp", edited("pin_compare"))
    graded = grade(hand, [hand.student] + PROGRAMS + mode,
                   prefix=[sys.executable, "-c", PLANTED])
    problems = graded.expect(1, [
        "ok   pin_compare: ",
        "missing element_show: no element_show, element_show.exe or "
        "element_show.cpp in %s or up to 6 folders below it, in any "
        "spelling; looked at Program1.cpp, pin_compare.cpp; the grader "
        "could not run the sources named after no program to see which "
        "they are: [Errno 2] a planted fault\n" % hand.student,
        "1 passed, 0 failed, 3 missing; 10 of 40 points\n"])
    return graded.shown(problems)


def main():
    mode = [] if sandbox_works() else ["--no-sandbox"]
    sys.exit(report(run_checks("grader-finding-", [], [
        ("programs found by what they print, and none by a guess",
         by_output, (mode,)),
        ("a fault of the grader's in it leaves the program missing",
         planted, (mode,))])))


if __name__ == "__main__":
    main()
