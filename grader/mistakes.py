"""The mistakes learners make in these programs, each made from the
project's own source, so that the grader can say which one a student's
output shows.

MISTAKES maps a mistake's name, PROGRAM.MISTAKE, to the source it starts
from (from the top folder), what the learner got wrong in a learner's
words (read after "looks like: "), and the exact replacements, (old text,
new text), that make it.  Each old text must be found exactly once in the
source as the replacements before it left it: a program changed under a
mistake fails the grader's tests until the mistake is brought up to date.

A mistake of array_passing/common/show_values.cpp is one of each program
that shows its values through it.
"""

import os
from collections import namedtuple

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMON = "array_passing/common/"
# The programs built with showValues (see building.py).
WITH_SHOW_VALUES = ("array_show", "array_double")

Mistake = namedtuple("Mistake", "source what edits")

MISTAKES = {
    "flat_rate_pay.float_rate": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the rate is a float, which loses the cents of large pays",
        [("    double payRate = 0.0;\n",
          "    float payRate = 0.0f;\n")]),
    "flat_rate_pay.loop_past_end": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay loop runs to i <= EMPLOYEES, one too far",
        [("    for (int i = 0; i < EMPLOYEES; i++) {\n"
          "        double grossPay",
          "    for (int i = 0; i <= EMPLOYEES; i++) {\n"
          "        double grossPay")]),
    "flat_rate_pay.hours_not_zeroed": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "hours lacks = {}, so hours never read are unset",
        [("    int hours[EMPLOYEES] = {};\n",
          "    int hours[EMPLOYEES];\n")]),
    "parallel_pay.round_by_hand": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "rounds each pay by hand, floor(x * 100 + 0.5) / 100",
        [("#include <cerrno>\n",
          "#include <cerrno>\n"
          "#include <cmath>\n"),
         ("        double grossPay = static_cast<double>(hours[i]) * "
          "payRate[i];\n",
          "        double grossPay = static_cast<double>(hours[i]) * "
          "payRate[i];\n"
          "        grossPay = std::floor(grossPay * 100 + 0.5) / 100;\n")]),
    "parallel_pay.one_read": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "reads hours and rate in one statement, before the rate's prompt",
        [("        std::cin >> hours[i];\n",
          "        std::cin >> hours[i] >> payRate[i];\n"),
         ("        std::cin >> payRate[i];\n", "")]),
    "parallel_pay.prompt_after_read": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "prints the rate's prompt after reading the rate",
        [("        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n        std::cin >> payRate[i];\n",
          "        std::cin >> payRate[i];\n"
          "        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n")]),
    "file_numbers.eof_loop": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "loops on !eof(), so the failed read at the end counts",
        [("    while (count < CAPACITY && inputFile >> numbers[count])\n"
          "        count++;\n",
          "    while (count < CAPACITY && !inputFile.eof()) {\n"
          "        inputFile >> numbers[count];\n"
          "        count++;\n"
          "    }\n")]),
    "element_show.extra_endl": Mistake(
        "array_passing/element_show/element_show.cpp",
        "a std::endl after the loop adds a final line break",
        [("        showValue(numbers[i]);\n",
          "        showValue(numbers[i]);\n"
          "    std::cout << std::endl;\n")]),
    "show_values.no_trailing_blank": Mistake(
        "array_passing/common/show_values.cpp",
        "blanks only between values: no blank after the last",
        [("    for (int i = 0; i < size; i++)\n"
          "        std::cout << nums[i] << \" \";\n",
          "    for (int i = 0; i < size; i++) {\n"
          "        if (i > 0)\n"
          "            std::cout << \" \";\n"
          "        std::cout << nums[i];\n"
          "    }\n")]),
    "drop_lowest.int_average": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the average is an int, which drops its decimals",
        [("    double average = ",
          "    int average = ")]),
    "drop_lowest.lowest_from_zero": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the lowest score starts at 0, not at the first score",
        [("    double lowest = scores[0];\n",
          "    double lowest = 0.0;\n")]),
    "division_sales.quarter_left_out": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the total loop stops at QUARTERS - 1: a quarter left out",
        [("        for (int qtr = 0; qtr < QUARTERS; qtr++)\n"
          "            totalSales += sales[div][qtr];\n",
          "        for (int qtr = 0; qtr < QUARTERS - 1; qtr++)\n"
          "            totalSales += sales[div][qtr];\n")]),
    "pin_compare.loop_past_end": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN loops to index <= size, one digit past the arrays",
        [("    for (int index = 0; index < size; index++) {\n",
          "    for (int index = 0; index <= size; index++) {\n")]),
}


def programs_of(mistake):
    """The programs a mistake is one of."""
    if mistake.source.startswith(COMMON):
        return list(WITH_SHOW_VALUES)
    return [os.path.basename(os.path.dirname(mistake.source))]


def of_program(program):
    """The names of the mistakes of one program, in the catalogue's
    order."""
    return [name for name, mistake in MISTAKES.items()
            if program in programs_of(mistake)]


def made(mistake, where="grader/mistakes.py"):
    """The source with the mistake made in it, and None; or None and why it
    cannot be made (an old text not found exactly once)."""
    try:
        with open(os.path.join(TOP, mistake.source),
                  encoding="utf-8", newline="") as file:
            text = file.read()
    except OSError as error:
        return None, "cannot read %s: %s" % (mistake.source, error.strerror)
    for number, (old, new) in enumerate(mistake.edits, 1):
        times = text.count(old)
        if times != 1:
            return None, (
                "edit %d of %d no longer fits %s: its old text is found %s, "
                "not exactly once; bring it up to date in %s.  The old "
                "text:\n  %s"
                % (number, len(mistake.edits), mistake.source,
                   "nowhere" if times == 0 else "%d times" % times, where,
                   old.rstrip("\n").replace("\n", "\n  ")))
        text = text.replace(old, new)
    return text, None
