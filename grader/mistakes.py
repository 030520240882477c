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
    # flat_rate_pay
    "flat_rate_pay.float_rate": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the rate is a float, which loses the cents of large pays",
        [("    double payRate = 0.0;\n",
          "    float payRate = 0.0f;\n")]),
    "flat_rate_pay.int_rate": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "payRate is an int, so a rate of 15.25 is read as 15",
        [("    double payRate = 0.0;\n",
          "    int payRate = 0;\n")]),
    "flat_rate_pay.loop_past_end": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay loop runs to i <= EMPLOYEES, one too far",
        [("    for (int i = 0; i < EMPLOYEES; i++) {\n"
          "        double grossPay",
          "    for (int i = 0; i <= EMPLOYEES; i++) {\n"
          "        double grossPay")]),
    "flat_rate_pay.loop_one_short": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay loop stops at i < EMPLOYEES - 1, so the last employee's "
        "pay is left out",
        [("    for (int i = 0; i < EMPLOYEES; i++) {\n"
          "        double grossPay",
          "    for (int i = 0; i < EMPLOYEES - 1; i++) {\n"
          "        double grossPay")]),
    "flat_rate_pay.hours_one_behind": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay loop uses hours[i - 1], one employee behind, and hours[-1] "
        "for the first",
        [("static_cast<double>(hours[i]) * payRate",
          "static_cast<double>(hours[i - 1]) * payRate")]),
    "flat_rate_pay.hours_not_zeroed": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "hours lacks = {}, so hours never read are unset",
        [("    int hours[EMPLOYEES] = {};\n",
          "    int hours[EMPLOYEES];\n")]),
    "flat_rate_pay.no_fixed": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay is printed without std::fixed and std::setprecision(2), "
        "so 579.50 shows as 579.5",
        [("    std::cout << std::fixed << std::showpoint << "
          "std::setprecision(2);\n", "")]),
    "flat_rate_pay.header_blank_left_out": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the blank at the start of \" earn the same hourly rate.\" is left "
        "out",
        [("              << \" employees who all\\n \"\n",
          "              << \" employees who all\\n\"\n")]),
    "flat_rate_pay.extra_endl": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "a std::endl after the pay loop adds an empty line at the end",
        [("        std::cout << \"Employee #\" << (i + 1) << \": $\" << "
          "grossPay << std::endl;\n    }\n",
          "        std::cout << \"Employee #\" << (i + 1) << \": $\" << "
          "grossPay << std::endl;\n    }\n    std::cout << std::endl;\n")]),

    # parallel_pay
    "parallel_pay.int_rates": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "payRate is an int array, so a rate of 12.50 is read as 12",
        [("    double payRate[EMPLOYEES] = {};\n",
          "    int payRate[EMPLOYEES] = {};\n")]),
    "parallel_pay.loop_past_end": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the pay loop runs to i <= EMPLOYEES, one too far",
        [("    for (int i = 0; i < EMPLOYEES; i++) {\n"
          "        double grossPay",
          "    for (int i = 0; i <= EMPLOYEES; i++) {\n"
          "        double grossPay")]),
    "parallel_pay.one_behind": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the pay loop uses hours[i - 1] and payRate[i - 1], one employee "
        "behind, and index -1 for the first",
        [("static_cast<double>(hours[i]) * payRate[i];\n",
          "static_cast<double>(hours[i - 1]) * payRate[i - 1];\n")]),
    "parallel_pay.rates_not_zeroed": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "payRate lacks = {}, so rates never read are unset",
        [("    double payRate[EMPLOYEES] = {};\n",
          "    double payRate[EMPLOYEES];\n")]),
    "parallel_pay.round_by_hand": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "each pay is rounded by hand, floor(pay * 100 + 0.5) / 100, "
        "which rounds ties up",
        [("#include <cerrno>\n",
          "#include <cerrno>\n"
          "#include <cmath>\n"),
         ("        double grossPay = static_cast<double>(hours[i]) * "
          "payRate[i];\n",
          "        double grossPay = static_cast<double>(hours[i]) * "
          "payRate[i];\n"
          "        grossPay = std::floor(grossPay * 100 + 0.5) / 100;\n")]),
    "parallel_pay.no_fixed": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the pay is printed without std::fixed and std::setprecision(2), "
        "so 250.00 shows as 250",
        [("    std::cout << std::fixed << std::showpoint << "
          "std::setprecision(2);\n", "")]),
    "parallel_pay.rate_prompt_capitals": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the rate's prompt says \"Hourly Pay Rate\", with capitals",
        [("\"Hourly pay rate for employee #\"",
          "\"Hourly Pay Rate for employee #\"")]),
    "parallel_pay.one_read": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "hours and rate are read in one statement, before the rate's prompt",
        [("        std::cin >> hours[i];\n",
          "        std::cin >> hours[i] >> payRate[i];\n"),
         ("        std::cin >> payRate[i];\n", "")]),
    "parallel_pay.both_prompts_first": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "both prompts are printed, then hours and rate read in one "
        "statement",
        [("        std::cin >> hours[i];\n"
          "        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n        std::cin >> payRate[i];\n",
          "        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n        std::cin >> hours[i] >> payRate[i];\n")]),
    "parallel_pay.prompt_after_read": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the rate's prompt is printed after the rate is read",
        [("        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n        std::cin >> payRate[i];\n",
          "        std::cin >> payRate[i];\n"
          "        std::cout << \"Hourly pay rate for employee #\" << (i + 1)"
          " << \": \";\n")]),

    # file_numbers
    "file_numbers.eof_loop": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "the read loop tests !eof(), so the failed read at the end counts "
        "as a number",
        [("    while (count < CAPACITY && inputFile >> numbers[count])\n"
          "        count++;\n",
          "    while (count < CAPACITY && !inputFile.eof()) {\n"
          "        inputFile >> numbers[count];\n"
          "        count++;\n"
          "    }\n")]),
    "file_numbers.no_capacity_check": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "the read loop does not test count < CAPACITY, so a long file "
        "overruns numbers",
        [("    while (count < CAPACITY && inputFile >> numbers[count])\n",
          "    while (inputFile >> numbers[count])\n")]),
    "file_numbers.count_not_zeroed": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "count lacks = 0, so it starts unset",
        [("    int count = 0;\n", "    int count;\n")]),
    "file_numbers.double_numbers": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "numbers is a double array, so 2.5 is read as a number, not as the "
        "end",
        [("    int numbers[CAPACITY] = {};\n",
          "    double numbers[CAPACITY] = {};\n")]),
    "file_numbers.list_past_end": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "the list loop runs to i <= count, one number too far",
        [("    for (int i = 0; i < count; i++)\n",
          "    for (int i = 0; i <= count; i++)\n")]),
    "file_numbers.list_from_one": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "the list loop starts at i = 1, so the first number is left out",
        [("    for (int i = 0; i < count; i++)\n",
          "    for (int i = 1; i < count; i++)\n")]),
    "file_numbers.no_colon": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "the heading is \"The numbers are \", without the colon",
        [("\"The numbers are: \"", "\"The numbers are \"")]),
    "file_numbers.no_line_break": Mistake(
        "file_list/file_numbers/file_numbers.cpp",
        "the std::endl after the list is left out, so the line never ends",
        [("        std::cout << numbers[i] << \" \";\n"
          "    std::cout << std::endl;\n",
          "        std::cout << numbers[i] << \" \";\n")]),

    # element_show
    "element_show.loop_past_end": Mistake(
        "array_passing/element_show/element_show.cpp",
        "the loop runs to i <= ARR_LEN, one element past the array",
        [("    for (int i = 0; i < ARR_LEN; i++)\n",
          "    for (int i = 0; i <= ARR_LEN; i++)\n")]),
    "element_show.loop_one_short": Mistake(
        "array_passing/element_show/element_show.cpp",
        "the loop stops at i < ARR_LEN - 1, so the last value is left out",
        [("    for (int i = 0; i < ARR_LEN; i++)\n",
          "    for (int i = 0; i < ARR_LEN - 1; i++)\n")]),
    "element_show.loop_from_one": Mistake(
        "array_passing/element_show/element_show.cpp",
        "the loop starts at i = 1, so the first value is left out",
        [("    for (int i = 0; i < ARR_LEN; i++)\n",
          "    for (int i = 1; i < ARR_LEN; i++)\n")]),
    "element_show.one_to_len": Mistake(
        "array_passing/element_show/element_show.cpp",
        "the loop counts i from 1 to ARR_LEN, so it skips numbers[0] and "
        "reads past the end",
        [("    for (int i = 0; i < ARR_LEN; i++)\n",
          "    for (int i = 1; i <= ARR_LEN; i++)\n")]),
    "element_show.no_blank": Mistake(
        "array_passing/element_show/element_show.cpp",
        "showValue prints no blank after the value, so the values run "
        "together",
        [("    std::cout << num << \" \";\n", "    std::cout << num;\n")]),
    "element_show.endl_each": Mistake(
        "array_passing/element_show/element_show.cpp",
        "showValue ends each value with std::endl, not a blank",
        [("    std::cout << num << \" \";\n",
          "    std::cout << num << std::endl;\n")]),
    "element_show.extra_endl": Mistake(
        "array_passing/element_show/element_show.cpp",
        "a std::endl after the loop adds a final line break",
        [("        showValue(numbers[i]);\n",
          "        showValue(numbers[i]);\n"
          "    std::cout << std::endl;\n")]),

    # showValues, shared by array_show and array_double
    "show_values.no_trailing_blank": Mistake(
        "array_passing/common/show_values.cpp",
        "showValues prints a blank only between values, none after the last",
        [("    for (int i = 0; i < size; i++)\n"
          "        std::cout << nums[i] << \" \";\n",
          "    for (int i = 0; i < size; i++) {\n"
          "        if (i > 0)\n"
          "            std::cout << \" \";\n"
          "        std::cout << nums[i];\n"
          "    }\n")]),
    "show_values.loop_past_end": Mistake(
        "array_passing/common/show_values.cpp",
        "the loop in showValues runs to i <= size, one element past the "
        "array",
        [("    for (int i = 0; i < size; i++)\n",
          "    for (int i = 0; i <= size; i++)\n")]),
    "show_values.loop_one_short": Mistake(
        "array_passing/common/show_values.cpp",
        "the loop in showValues stops at i < size - 1, so the last value is "
        "left out",
        [("    for (int i = 0; i < size; i++)\n",
          "    for (int i = 0; i < size - 1; i++)\n")]),
    "show_values.no_endl": Mistake(
        "array_passing/common/show_values.cpp",
        "showValues ends without std::endl, so the arrays share one line",
        [("    std::cout << std::endl;\n", "")]),
    "show_values.endl_each": Mistake(
        "array_passing/common/show_values.cpp",
        "showValues ends each value with std::endl, not a blank",
        [("        std::cout << nums[i] << \" \";\n",
          "        std::cout << nums[i] << std::endl;\n")]),

    # array_show
    "array_show.wrong_count": Mistake(
        "array_passing/array_show/array_show.cpp",
        "set2 is passed with ARR1_LEN, the other array's count",
        [("    showValues(set2, ARR2_LEN);\n",
          "    showValues(set2, ARR1_LEN);\n")]),
    "array_show.count_one_short": Mistake(
        "array_passing/array_show/array_show.cpp",
        "set1 is passed with ARR1_LEN - 1, so its last value is left out",
        [("    showValues(set1, ARR1_LEN);\n",
          "    showValues(set1, ARR1_LEN - 1);\n")]),
    "array_show.extra_endl": Mistake(
        "array_passing/array_show/array_show.cpp",
        "a std::endl after the last showValues adds an empty line at the end",
        [("    showValues(set2, ARR2_LEN);\n",
          "    showValues(set2, ARR2_LEN);\n    std::cout << std::endl;\n")]),

    # array_double
    "array_double.loop_past_end": Mistake(
        "array_passing/array_double/array_double.cpp",
        "the loop in doubleArray runs to i <= size, one element past the "
        "array",
        [("    for (int i = 0; i < size; i++)\n        nums[i] *= 2;\n",
          "    for (int i = 0; i <= size; i++)\n        nums[i] *= 2;\n")]),
    "array_double.loop_one_short": Mistake(
        "array_passing/array_double/array_double.cpp",
        "the loop in doubleArray stops at i < size - 1, so the last value "
        "is not doubled",
        [("    for (int i = 0; i < size; i++)\n        nums[i] *= 2;\n",
          "    for (int i = 0; i < size - 1; i++)\n        nums[i] *= 2;\n")]),
    "array_double.loop_from_one": Mistake(
        "array_passing/array_double/array_double.cpp",
        "the loop in doubleArray starts at i = 1, so the first value is not "
        "doubled",
        [("    for (int i = 0; i < size; i++)\n        nums[i] *= 2;\n",
          "    for (int i = 1; i < size; i++)\n        nums[i] *= 2;\n")]),
    "array_double.doubled_first": Mistake(
        "array_passing/array_double/array_double.cpp",
        "doubleArray is called before the first showValues, so both lines "
        "show the doubled values",
        [("    std::cout << \"The arrays values are:\\n\";\n"
          "    showValues(set, ARR_LEN);\n\n"
          "    doubleArray(set, ARR_LEN);\n",
          "    doubleArray(set, ARR_LEN);\n\n"
          "    std::cout << \"The arrays values are:\\n\";\n"
          "    showValues(set, ARR_LEN);\n")]),
    "array_double.apostrophe": Mistake(
        "array_passing/array_double/array_double.cpp",
        "the first heading says \"The array's values are:\", not \"The "
        "arrays values are:\"",
        [("\"The arrays values are:\\n\"", "\"The array's values are:\\n\"")]),
    "array_double.heading_no_line_break": Mistake(
        "array_passing/array_double/array_double.cpp",
        "the \\n after \"The arrays values are:\" is left out, so the values "
        "follow on its line",
        [("\"The arrays values are:\\n\"", "\"The arrays values are:\"")]),
    "array_double.extra_endl": Mistake(
        "array_passing/array_double/array_double.cpp",
        "a std::endl after the last showValues adds an empty line at the end",
        [("the values are:\\n\";\n"
          "    showValues(set, ARR_LEN);\n",
          "the values are:\\n\";\n"
          "    showValues(set, ARR_LEN);\n"
          "    std::cout << std::endl;\n")]),

    # drop_lowest
    "drop_lowest.int_average": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the average is an int, which drops its decimals",
        [("    double average = ",
          "    int average = ")]),
    "drop_lowest.int_total": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the total in getTotal is an int, so each score's decimals are "
        "dropped as it is added",
        [("    double total = 0.0;\n", "    int total = 0;\n")]),
    "drop_lowest.total_not_zeroed": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the total in getTotal lacks = 0.0, so it starts unset",
        [("    double total = 0.0;\n", "    double total;\n")]),
    "drop_lowest.total_from_one": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the loop in getTotal starts at i = 1, so the first score is left "
        "out of the total",
        [("    for (int i = 0; i < size; i++)\n        total += scores[i];\n",
          "    for (int i = 1; i < size; i++)\n"
          "        total += scores[i];\n")]),
    "drop_lowest.scores_past_end": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the loop in getTestScores runs to i <= size, so it asks for a "
        "fifth score and stores it past the array",
        [("    for (int i = 0; i < size; i++) {\n"
          "        std::cout << \"Enter test score number \"",
          "    for (int i = 0; i <= size; i++) {\n"
          "        std::cout << \"Enter test score number \"")]),
    "drop_lowest.lowest_from_zero": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the lowest score starts at 0, not at the first score",
        [("    double lowest = scores[0];\n",
          "    double lowest = 0.0;\n")]),
    "drop_lowest.divided_by_four": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the average is divided by SCORES, not by SCORES - 1, the scores "
        "kept",
        [("static_cast<double>(SCORES - 1)", "static_cast<double>(SCORES)")]),
    "drop_lowest.no_precision": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the average is printed without std::fixed and "
        "std::setprecision(1), so 72.3 shows as 72.3333",
        [("    std::cout << std::fixed << std::showpoint << "
          "std::setprecision(1);\n", "")]),
    "drop_lowest.blank_left_out": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the blank at the start of \" The average with the lowest score\" "
        "is left out",
        [("\" The average with the lowest score \"",
          "\"The average with the lowest score \"")]),
    "drop_lowest.extra_endl": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "a std::endl after the average's line adds an empty line at the end",
        [("<< average << \".\\n\";\n",
          "<< average << \".\\n\" << std::endl;\n")]),

    # division_sales
    "division_sales.float_total": Mistake(
        "tables/division_sales/division_sales.cpp",
        "totalSales is a float, which loses cents as the total grows",
        [("    double totalSales = 0.0;\n",
          "    float totalSales = 0.0f;\n")]),
    "division_sales.total_not_zeroed": Mistake(
        "tables/division_sales/division_sales.cpp",
        "totalSales lacks = 0.0, so the total starts unset",
        [("    double totalSales = 0.0;\n", "    double totalSales;\n")]),
    "division_sales.swapped_sizes": Mistake(
        "tables/division_sales/division_sales.cpp",
        "sales is declared sales[QUARTERS][DIVISIONS], its sizes swapped, "
        "so a division's fourth quarter runs into the next division's first",
        [("    double sales[DIVISIONS][QUARTERS] = {};\n",
          "    double sales[QUARTERS][DIVISIONS] = {};\n")]),
    "division_sales.quarter_past_end": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the total loop runs to qtr <= QUARTERS, one quarter too far",
        [("        for (int qtr = 0; qtr < QUARTERS; qtr++)\n"
          "            totalSales += sales[div][qtr];\n",
          "        for (int qtr = 0; qtr <= QUARTERS; qtr++)\n"
          "            totalSales += sales[div][qtr];\n")]),
    "division_sales.quarter_left_out": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the total loop stops at qtr < QUARTERS - 1, so a quarter is left "
        "out",
        [("        for (int qtr = 0; qtr < QUARTERS; qtr++)\n"
          "            totalSales += sales[div][qtr];\n",
          "        for (int qtr = 0; qtr < QUARTERS - 1; qtr++)\n"
          "            totalSales += sales[div][qtr];\n")]),
    "division_sales.no_fixed": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the total is printed without std::fixed and std::setprecision(2), "
        "so 25002.50 shows as 25002.5",
        [("    std::cout << std::fixed << std::showpoint << "
          "std::setprecision(2);\n", "")]),
    "division_sales.no_division_break": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the std::endl after each division's four prompts is left out",
        [("            std::cin >> sales[div][qtr];\n"
          "        }\n"
          "        std::cout << std::endl;\n",
          "            std::cin >> sales[div][qtr];\n"
          "        }\n")]),
    "division_sales.prompt_no_dollar": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the prompt ends with \": \", without the dollar sign",
        [("<< \": $\";\n", "<< \": \";\n")]),

    # table_show
    "table_show.swapped_indexes": Mistake(
        "tables/table_show/table_show.cpp",
        "showArray prints array[col][row], row and column swapped",
        [("array[row][col]", "array[col][row]")]),
    "table_show.col_past_end": Mistake(
        "tables/table_show/table_show.cpp",
        "the column loop runs to col <= COLS, one column too far",
        [("    for (int col = 0; col < COLS; col++)\n",
          "    for (int col = 0; col <= COLS; col++)\n")]),
    "table_show.row_one_short": Mistake(
        "tables/table_show/table_show.cpp",
        "the row loop stops at row < rows - 1, so each table's last row is "
        "left out",
        [("    for (int row = 0; row < rows; row++) {\n",
          "    for (int row = 0; row < rows - 1; row++) {\n")]),
    "table_show.no_setw": Mistake(
        "tables/table_show/table_show.cpp",
        "the values are printed without std::setw(4), so the columns are "
        "not four wide",
        [("std::cout << std::setw(4) << array[row][col]",
          "std::cout << array[row][col]")]),
    "table_show.no_trailing_blank": Mistake(
        "tables/table_show/table_show.cpp",
        "the blank printed after each value is left out",
        [("<< array[row][col] << \" \";\n", "<< array[row][col];\n")]),
    "table_show.heading_blank_left_out": Mistake(
        "tables/table_show/table_show.cpp",
        "the blank at the start of \" The contents of table1 are:\" is left "
        "out",
        [("\" The contents of table1 are:\\n\"",
          "\"The contents of table1 are:\\n\"")]),
    "table_show.extra_endl": Mistake(
        "tables/table_show/table_show.cpp",
        "a std::endl after the last showArray adds an empty line at the end",
        [("    showArray(table2, TBL2_ROWS);\n",
          "    showArray(table2, TBL2_ROWS);\n"
          "    std::cout << std::endl;\n")]),

    # pin_compare
    "pin_compare.loop_past_end": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN loops to index <= size, one digit past the arrays",
        [("    for (int index = 0; index < size; index++) {\n",
          "    for (int index = 0; index <= size; index++) {\n")]),
    "pin_compare.first_digit_decides": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN decides on one digit instead of all of them: it returns "
        "true as soon as one digit matches",
        [("        if (custPIN[index] != databasePIN[index])\n"
          "            return false;\n",
          "        if (custPIN[index] != databasePIN[index])\n"
          "            return false;\n"
          "        else\n"
          "            return true;\n")]),
    "pin_compare.no_period": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "\"SUCCESS: pin1 and pin2 are different\" lacks its period",
        [("\"SUCCESS: pin1 and pin2 are different.\\n\"",
          "\"SUCCESS: pin1 and pin2 are different\\n\"")]),
    "pin_compare.no_last_line_break": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "the last message, \"SUCCESS: pin1 and pin1 report to be the same.\", "
        "lacks its \\n",
        [("\"SUCCESS: pin1 and pin1 report to be the same.\\n\"",
          "\"SUCCESS: pin1 and pin1 report to be the same.\"")]),
    "pin_compare.extra_endl": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "a std::endl after the last message adds an empty line at the end",
        [("        std::cout << \"ERROR: pin1 and pin1 report to be "
          "different.\\n\";\n",
          "        std::cout << \"ERROR: pin1 and pin1 report to be "
          "different.\\n\";\n    std::cout << std::endl;\n")]),
    # More slips of the same kinds, program by program.
    "flat_rate_pay.precision_without_fixed": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "std::setprecision(2) is used without std::fixed, so it keeps two "
        "digits in all, not two after the point",
        [("std::cout << std::fixed << std::showpoint << "
          "std::setprecision(2);", "std::cout << std::setprecision(2);")]),
    "flat_rate_pay.int_pay": Mistake(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "grossPay is an int, so the cents of each pay are dropped",
        [("        double grossPay = ", "        int grossPay = ")]),
    "parallel_pay.precision_without_fixed": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "std::setprecision(2) is used without std::fixed, so it keeps two "
        "digits in all, not two after the point",
        [("std::cout << std::fixed << std::showpoint << "
          "std::setprecision(2);", "std::cout << std::setprecision(2);")]),
    "parallel_pay.int_pay": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "grossPay is an int, so the cents of each pay are dropped",
        [("        double grossPay = ", "        int grossPay = ")]),
    "drop_lowest.highest_found": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "getLowest compares with > instead of <, so it finds the highest "
        "score and drops that",
        [("        if (scores[i] < lowest)\n",
          "        if (scores[i] > lowest)\n")]),
    "drop_lowest.total_assigned": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "getTotal assigns each score with = instead of adding it with +=, "
        "so the total is only the last score",
        [("        total += scores[i];\n", "        total = scores[i];\n")]),
    "drop_lowest.precision_without_fixed": Mistake(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "std::setprecision(1) is used without std::fixed, so it keeps one "
        "digit in all, not one after the point",
        [("std::cout << std::fixed << std::showpoint << "
          "std::setprecision(1);", "std::cout << std::setprecision(1);")]),
    "division_sales.total_assigned": Mistake(
        "tables/division_sales/division_sales.cpp",
        "the total loop assigns each figure with = instead of adding it "
        "with +=, so the total is only the last figure",
        [("            totalSales += sales[div][qtr];\n",
          "            totalSales = sales[div][qtr];\n")]),
    "division_sales.precision_without_fixed": Mistake(
        "tables/division_sales/division_sales.cpp",
        "std::setprecision(2) is used without std::fixed, so it keeps two "
        "digits in all, not two after the point",
        [("std::cout << std::fixed << std::showpoint << "
          "std::setprecision(2);", "std::cout << std::setprecision(2);")]),
    "pin_compare.equal_fails": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN returns false when two digits are equal (==), not when "
        "they differ (!=)",
        [("        if (custPIN[index] != databasePIN[index])",
          "        if (custPIN[index] == databasePIN[index])")]),
    "parallel_pay.first_rate_for_all": Mistake(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the pay uses payRate[0] for every employee, not payRate[i]",
        [("static_cast<double>(hours[i]) * payRate[i];",
          "static_cast<double>(hours[i]) * payRate[0];")]),
    "table_show.wrong_rows": Mistake(
        "tables/table_show/table_show.cpp",
        "table2 is passed with TBL1_ROWS, the other table's row count",
        [("    showArray(table2, TBL2_ROWS);\n",
          "    showArray(table2, TBL1_ROWS);\n")]),
    "array_double.copy_doubled": Mistake(
        "array_passing/array_double/array_double.cpp",
        "doubleArray doubles a copy of each element, int value = nums[i], "
        "so the array never changes",
        [("        nums[i] *= 2;\n",
          "    {\n        int value = nums[i];\n        value *= 2;\n"
          "    }\n")]),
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
