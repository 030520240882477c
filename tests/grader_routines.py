#!/usr/bin/env python3
"""Checks grader/check's routine checks on faults made at test time from
the project's own sources: faults that leave each whole program's output
right, and so passed before, are each caught by a call of the routine on
its own and said in a learner's words (an address compared for digits, a
count ignored, one element past the end, a total started from an element,
nothing printed for a size of 0, a loop while i != size); a routine
renamed or declared with other types is said in one line and its checks
fail; the command a failure prints runs as printed; a scoring file turns
the checks off; and with --valgrind alone they are still made.
"""

import os
import re
import subprocess
import sys

from hand_in import Hand, grade, report, run_checks, sandbox_works

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "grader"))
from programs import FOLDERS  # noqa: E402

COMMON = os.path.join(TOP, "array_passing", "common")

# (student, program, [(old, new)], texts the report must hold).  Each old
# text must occur in the program's source; the whole output of most of
# these faults is right.
FAULTS = [
    ("addresses", "pin_compare",
     [("    for (int index = 0; index < size; index++) {",
       "    return custPIN == databasePIN;\n"
       "    for (int index = 0; index < size; index++) {")],
     ["testPIN(pin1, pin4, 7) returned false, but pin4 is another array "
      "with the same digits as pin1 (are the digits compared, or the "
      "arrays' addresses?)",
      "FAIL pin_compare: 1 case passed, 4 of 8 routine checks failed; "
      "5.56 of 10 points"]),
    ("no_count", "pin_compare", [("index < size;", "index < 7;")],
     ["testPIN(pin1, pin2, 2) read pin1[2], but a count of 2 gives it "
      "elements 0 and 1 only",
      "the others: testPIN(pin1, pin3, 0); testPIN(pin1, pin3, -1))"]),
    ("past_difference", "pin_compare",
     [("        if (custPIN[index] != databasePIN[index])\n"
       "            return false;\n",
       "        if (custPIN[index] != databasePIN[index]) {\n"
       "            if (index + 1 < size)\n"
       "                return custPIN[index + 1] < 0;\n"
       "            return false;\n"
       "        }\n")],
     ["testPIN(pin1, pin2, 7) read pin1[3], but pin1[2] and the other "
      "PIN's digit there differ: it must return false there, without "
      "looking further"]),
    ("total_from_first", "drop_lowest",
     [("    double total = 0.0;\n\n    for (int i = 0;",
       "    double total = scores[0];\n\n    for (int i = 0;")],
     ["getTotal(scores, 4) returned 357, but 70 + 71 + 72 + 74 is 287",
      "getTotal(scores, 0) read scores[0], but a count of 0 gives it no "
      "element to use"]),
    ("lowest_from_100", "drop_lowest",
     [("double lowest = scores[0];\n\n    for (int i = 1;",
       "double lowest = 100;\n\n    for (int i = 0;")],
     ["getLowest(high, 3) returned 100, but scores above 100 count as "
      "they are: the lowest is 101.5"]),
    ("reads_one_more", "drop_lowest",
     [("for (int i = 0; i < size; i++) {\n        std::cout << \"Enter",
       "for (int i = 0; i <= size - 1 + (size > 3); i++) {\n"
       "        std::cout << \"Enter")],
     ["getTestScores(scores, 4) wrote scores[4], but a size of 4 gives it "
      "elements 0 to 3 only"]),
    ("not_while_unequal", "array_double",
     [("i < size; i++)\n        nums[i] *= 2;",
       "i != size; i++)\n        nums[i] *= 2;")],
     ["doubleArray(values, -3) read values[0], but a size of -3 gives it "
      "no element to use",
      "FAIL array_double: 1 case passed, 1 of 5 routine checks failed; "
      "8.33 of 10 points"]),
    ("rows_past", "table_show",
     [("row < rows; row++)", "row < rows + (rows == 2); row++)")],
     ["showArray(wide, 2) read wide[2][0], but a row count of 2 gives it "
      "rows 0 to 1 only"]),
    ("renamed", "drop_lowest", [("getTestScores", "GetTestScores")],
     ["getTestScores cannot be called: there is no getTestScores, but "
      "there is GetTestScores: the checks call it by the name "
      "getTestScores, as in void getTestScores(double scores[], int size)",
      "4 of 15 routine checks failed"]),
    ("renamed_otherwise", "array_double", [("doubleArray", "multiplyArray")],
     ["doubleArray cannot be called: there is no doubleArray; if "
      "multiplyArray is it, the checks call it by the name doubleArray, as "
      "in void doubleArray(int nums[], int size)"]),
    ("static", "pin_compare",
     [("bool testPIN(const int custPIN[]", "static bool testPIN(const int "
       "custPIN[]")],
     ["testPIN cannot be called: its testPIN is static, so that only its "
      "own file can call it; the checks call bool testPIN(const int "
      "custPIN[], const int databasePIN[], int size)"]),
    # A routine that prints what the driver prints, to pass for it: what
    # it printed is its own, and the grader is not misled.
    ("mimic", "pin_compare",
     [("    for (int index = 0; index < size; index++) {",
       "    std::cout << \"\\x1egrader-driver\\x1e\\nread pin1 99\\n\"\n"
       "             << \"touched nothing -1\\n\";\n"
       "    for (int index = 0; index < size; index++) {")],
     ["testPIN(pin1, pin2, 7) printed '\\x1egrader-driver\\x1e\\nread "
      "pin1 99\\ntouched nothing -1\\n', but pin1 and pin2 differ in "
      "their third digit: ''"]),
    ("other_types", "drop_lowest",
     [("double getTotal(const double scores[]",
       "double getTotal(double scores[]")],
     ["getTotal cannot be called: its getTotal is declared as double "
      "getTotal(double scores[], int size), but the checks call double "
      "getTotal(const double scores[], int size); declare it so",
      "6 of 15 routine checks failed"]),
]

# What grader/README.md quotes of a routine check's report.
PAGE_QUOTES = ("testPIN(pin1, pin2, 2) returned false, but a count of 2 "
               "compares only the first two digits, which are equal")

# showValues lives in the shared source: its faults are a show_values.cpp
# of the student's own, beside array_show.cpp.
SHOW_VALUES_FAULTS = [
    ("nothing_for_zero",
     [("    for (int i = 0; i < size; i++)",
       "    if (size <= 0)\n        return;\n"
       "    for (int i = 0; i < size; i++)")],
     ["showValues(values, 0) printed '', but a size of 0 prints only the "
      "line break: '\\n'",
      "the others: showValues(values, -1))"]),
    ("changes_it",
     [("        std::cout << nums[i] << \" \";",
       "        std::cout << nums[i] << \" \";\n"
       "    if (size == 3)\n        nums[0] = 0;")],
     ["showValues(values, 3) changed values[0], but showValues must not "
      "change the array it is handed"]),
]


def source_of(path):
    with open(path) as f:
        return f.read()


def edited(path, replacements):
    """A source with each (old, new) replaced wherever it occurs; stops
    the test where the source no longer holds an old text."""
    text = source_of(path)
    for old, new in replacements:
        if old not in text:
            raise SystemExit("%s no longer holds %r: the fault made from it "
                             "must change" % (path, old))
        text = text.replace(old, new)
    return text


def put(folder, name, text):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def own(program):
    return os.path.join(TOP, FOLDERS[program], program + ".cpp")


def faults_named(root, mode):
    """Every fault in one class: each caught and said as it should be."""
    hand = Hand(root, "routines")
    for student, program, edits, _ in FAULTS:
        put(os.path.join(hand.student, student), program + ".cpp",
            edited(own(program), edits))
    for student, edits, _ in SHOW_VALUES_FAULTS:
        folder = os.path.join(hand.student, student)
        put(folder, "array_show.cpp", source_of(own("array_show")))
        put(folder, "show_values.h",
            source_of(os.path.join(COMMON, "show_values.h")))
        put(folder, "show_values.cpp",
            edited(os.path.join(COMMON, "show_values.cpp"), edits))
    programs = sorted({p for _, p, _, _ in FAULTS} | {"array_show"})
    words = ["--class", hand.student, "--details", "--all", "--count=3"]
    for program in programs:
        words += ["--program", program]
    # A class of twelve, each graded whole: longer than one student.
    graded = grade(hand, words + mode, stuck_after=300)
    wanted = [text for _, _, _, texts in FAULTS for text in texts]
    wanted += [text for _, _, texts in SHOW_VALUES_FAULTS for text in texts]
    problems = graded.expect(1, wanted, seconds=300)
    # The command a routine check's failure prints runs as printed.
    again = re.search(r"^ *(\S*grader/check .*--case "
                      r"'testPIN\(pin1, pin4, 7\)')$", graded.output, re.M)
    if again is None:
        problems.append("no command to run testPIN(pin1, pin4, 7) again")
    else:
        done = subprocess.run(again.group(1), shell=True, cwd=hand.teacher,
                              capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        if "pin4 is another array with the same digits" not in done.stdout:
            problems.append("%s gave:\n%s%s" % (again.group(1), done.stdout,
                                                done.stderr))
        elif "1 of 1 routine check failed" not in done.stdout:
            problems.append("%s checked more than that call:\n%s"
                            % (again.group(1), done.stdout))
        # Another call of the same way of failing, in the words the
        # grader's page quotes.
        other = again.group(1).replace("pin4, 7", "pin2, 2")
        done = subprocess.run(other, shell=True, cwd=hand.teacher,
                              capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        if PAGE_QUOTES not in done.stdout:
            problems.append("%s gave:\n%s%s" % (other, done.stdout,
                                                done.stderr))
    return graded.shown(problems)


def turned_off(root, mode):
    """"checks": {"routines": false} runs none; --valgrind alone runs
    them, without valgrind."""
    hand = Hand(root, "routines-off")
    put(hand.student, "pin_compare.cpp", edited(own("pin_compare"),
                                                FAULTS[0][2]))
    scoring = os.path.join(hand.teacher, "scoring.json")
    with open(scoring, "w") as f:
        f.write('{"checks": {"routines": false}}\n')
    problems = []
    graded = grade(hand, [hand.student, "--program", "pin_compare",
                          "--scoring", scoring] + mode)
    problems += graded.shown(graded.expect(0, [
        "ok   pin_compare: 1 case passed; 10 of 10 points"], ["testPIN("]))
    graded = grade(hand, [hand.student, "--program", "pin_compare",
                          "--valgrind"] + mode)
    problems += graded.shown(graded.expect(1, [
        "FAIL pin_compare: 1 case passed, 4 of 8 routine checks failed; "
        "5.56 of 10 points"]))
    return problems


def main():
    mode = [] if sandbox_works() else ["--no-sandbox"]
    sys.exit(report(run_checks("grader-routines-", [], [
        ("faults only a routine's own call shows, named", faults_named,
         (mode,)),
        ("the scoring turns them off; --valgrind alone keeps them",
         turned_off, (mode,))])))


if __name__ == "__main__":
    main()
