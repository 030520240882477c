"""The students' mistakes that tests/grader_faults.py makes the grader catch.

Each mistake is made at test time from one of the project's own sources,
so that it follows the program when the program changes.  MISTAKES maps a
fault's name, PROGRAM.FAULT, to the source it starts from (from the top
folder), what the student got wrong, in one line, and the exact
replacements, (old text, new text), that make the mistake.  Each old text
must be found exactly once in the source as the replacements before it left
it; when a change to a program breaks that, the test fails that fault and
says which text, and the replacement is brought up to date here.

What each fault's runs must report is in tests/grader_faults.py.
"""

from collections import namedtuple

Mistake = namedtuple("Mistake", "source what edits")

MISTAKES = {
    "flat_rate_pay.float_rate": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the rate is a float, which loses the cents of large pays.",
        [("    double payRate = 0.0;\n",
          "    float payRate = 0.0f;\n")]),
    "flat_rate_pay.loop_past_end": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay loop runs to i <= EMPLOYEES, one too far.",
        [("    for (int i = 0; i < EMPLOYEES; i++) {\n"
          "        double grossPay",
          "    for (int i = 0; i <= EMPLOYEES; i++) {\n"
          "        double grossPay")]),
    "flat_rate_pay.hours_not_zeroed": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "hours lacks = {}, so hours never read are unset.",
        [("    int hours[EMPLOYEES] = {};\n",
          "    int hours[EMPLOYEES];\n")]),
    "parallel_pay.round_by_hand": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "rounds each pay by hand, floor(x * 100 + 0.5) / 100.",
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
        "reads hours and rate in one statement, before the rate's prompt.",
        [("        std::cin >> hours[i];\n",
          "        std::cin >> hours[i] >> payRate[i];\n"),
         ("        std::cin >> payRate[i];\n", "")]),
    "parallel_pay.prompt_after_read": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "prints the rate's prompt after reading the rate.",
        [("        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n        std::cin >> payRate[i];\n",
          "        std::cin >> payRate[i];\n"
          "        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n")]),
    # Habits of a class taught on Windows: each gets a hint of its own.
    "pin_compare.system_pause": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "ends with system(\"pause\"), to keep a Windows window open.",
        [("#include <cstring>\n", "#include <cstdlib>\n#include <cstring>\n"),
         ("    return 0;\n}", "    system(\"pause\");\n    return 0;\n}")]),
    "pin_compare.return_one": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "main ends with return 1.",
        [("    return 0;\n}", "    return 1;\n}")]),
    "drop_lowest.conio": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "includes <conio.h>, which only Windows compilers have.",
        [("#include <cstring>\n", "#include <conio.h>\n#include <cstring>\n")]),
    "drop_lowest.untied": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "unties std::cin from std::cout, for speed.",
        [("int main()\n{\n", "int main()\n{\n    std::cin.tie(nullptr);\n")]),
    "table_show.crlf": Mistake(
        "tables/table_show/table_show.cpp",
        "writes \\r\\n at the end of a heading.",
        [('"The contents of table2 are:\\n"',
          '"The contents of table2 are:\\r\\n"')]),
    "element_show.debug_line": Mistake(
        "array_passing/element_show/element_show.cpp",
        "prints a debugging line on std::cerr.",
        [("int main()\n{\n", "int main()\n{\n    std::cerr << \"debug\\n\";\n")]),
    "file_numbers.eof_loop": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "loops on !eof(), so the failed read at the end counts.",
        [("    while (count < CAPACITY && inputFile >> numbers[count])\n"
          "        count++;\n",
          "    while (count < CAPACITY && !inputFile.eof()) {\n"
          "        inputFile >> numbers[count];\n"
          "        count++;\n"
          "    }\n")]),
    "element_show.extra_endl": Mistake(
        "array_passing/element_show/element_show.cpp",
        "a std::endl after the loop adds a final line break.",
        [("        showValue(numbers[i]);\n",
          "        showValue(numbers[i]);\n"
          "    std::cout << std::endl;\n")]),
    "show_values.no_trailing_blank": Mistake(
        "array_passing/common/show_values.cpp",
        "blanks only between values: no blank after the last.",
        [("    for (int i = 0; i < size; i++)\n"
          "        std::cout << nums[i] << \" \";\n",
          "    for (int i = 0; i < size; i++) {\n"
          "        if (i > 0)\n"
          "            std::cout << \" \";\n"
          "        std::cout << nums[i];\n"
          "    }\n")]),
    "drop_lowest.int_average": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the average is an int, which drops its decimals.",
        [("    double average = ",
          "    int average = ")]),
    "drop_lowest.lowest_from_zero": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the lowest score starts at 0, not at the first score.",
        [("    double lowest = scores[0];\n",
          "    double lowest = 0.0;\n")]),
    "division_sales.quarter_left_out": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the total loop stops at QUARTERS - 1: a quarter left out.",
        [("        for (int qtr = 0; qtr < QUARTERS; qtr++)\n"
          "            totalSales += sales[div][qtr];\n",
          "        for (int qtr = 0; qtr < QUARTERS - 1; qtr++)\n"
          "            totalSales += sales[div][qtr];\n")]),
    "pin_compare.loop_past_end": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN loops to index <= size, one digit past the arrays.",
        [("    for (int index = 0; index < size; index++) {\n",
          "    for (int index = 0; index <= size; index++) {\n")]),
    "table_show.misspelt_call": Mistake(
        "tables/table_show/table_show.cpp",
        "showArray is called as showarray, a name never declared.",
        [("    showArray(table1, TBL1_ROWS);\n",
          "    showarray(table1, TBL1_ROWS);\n")]),
    "array_double.unsigned_index": Mistake(
        "array_passing/array_double/array_double.cpp",
        "an unsigned index compared with an int: a warning.",
        [("    for (int i = 0; i < size; i++)\n"
          "        nums[i] *= 2;\n",
          "    for (unsigned i = 0; i < size; i++)\n"
          "        nums[i] *= 2;\n")]),
}
