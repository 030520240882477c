"""Held-out student faults.

Faults of the kind learners hand in for these ten programs: loop bounds one
off, an index off by one, a value read or summed into the wrong type, an
accumulator left uninitialised or assigned instead of added, the lowest
started at the wrong value, an eof() loop, a line break or blank missing, a
reworded prompt, money printed without fixed-point formatting, 2-D indexes
swapped, a comparison turned round.

They were written apart from the grader's catalogue of mistakes and from the
faults used while building it, and are kept aside to measure how often the
grader names the mistake behind a failing hand-in.  Each entry applies its
edits, in order, to the program's own source; every old text occurs exactly
once in the source as the earlier edits left it.  A fault in the shared
show_values.cpp is checked as array_show's.
"""

from collections import namedtuple

Fault = namedtuple("Fault", "source what edits")

HELD_OUT = {
    # Uniform-rate payroll
    "flat_rate_pay.rate_int": Fault(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the hourly rate is read into an int, so its cents are lost",
        [("double payRate = 0.0;", "int payRate = 0;")]),
    "flat_rate_pay.no_fixed": Fault(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay is printed without fixed and setprecision",
        [("    std::cout << std::fixed << std::showpoint << std::setprecision(2);\n",
          "")]),
    "flat_rate_pay.pay_loop_le": Fault(
        "payroll/flat_rate_pay/flat_rate_pay.cpp",
        "the pay loop runs while i <= EMPLOYEES, one employee too many",
        [("for (int i = 0; i < EMPLOYEES; i++) {\n        double grossPay",
          "for (int i = 0; i <= EMPLOYEES; i++) {\n        double grossPay")]),

    # Parallel-array payroll
    "parallel_pay.rate_prompt": Fault(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the rate prompt is reworded",
        [('"Hourly pay rate for employee #"', '"Pay rate for employee #"')]),
    "parallel_pay.precision_only": Fault(
        "payroll/parallel_pay/parallel_pay.cpp",
        "setprecision(2) is used without fixed, so two significant digits",
        [("std::cout << std::fixed << std::showpoint << std::setprecision(2);",
          "std::cout << std::setprecision(2);")]),
    "parallel_pay.pay_int": Fault(
        "payroll/parallel_pay/parallel_pay.cpp",
        "the gross pay is kept in an int, dropping the cents",
        [("double grossPay = static_cast<double>(hours[i]) * payRate[i];",
          "int grossPay = hours[i] * payRate[i];")]),

    # Number list loaded from a file
    "file_numbers.eof_loop": Fault(
        "file_list/file_numbers/file_numbers.cpp",
        "the load loop tests eof() instead of the read, so it counts one "
        "read too many and ignores the capacity",
        [("    while (count < CAPACITY && inputFile >> numbers[count])\n"
          "        count++;\n",
          "    while (!inputFile.eof()) {\n"
          "        inputFile >> numbers[count];\n"
          "        count++;\n"
          "    }\n")]),
    "file_numbers.no_capacity": Fault(
        "file_list/file_numbers/file_numbers.cpp",
        "the load loop never checks the count against the capacity",
        [("while (count < CAPACITY && inputFile >> numbers[count])",
          "while (inputFile >> numbers[count])")]),
    "file_numbers.list_le": Fault(
        "file_list/file_numbers/file_numbers.cpp",
        "the listing loop runs while i <= count, one value too many",
        [("for (int i = 0; i < count; i++)", "for (int i = 0; i <= count; i++)")]),

    # Element-by-element display
    "element_show.endl_each": Fault(
        "array_passing/element_show/element_show.cpp",
        "showValue ends each value with endl instead of a blank",
        [('std::cout << num << " ";', "std::cout << num << std::endl;")]),
    "element_show.no_blank": Fault(
        "array_passing/element_show/element_show.cpp",
        "showValue prints the value with no blank after it",
        [('std::cout << num << " ";', "std::cout << num;")]),
    "element_show.loop_le": Fault(
        "array_passing/element_show/element_show.cpp",
        "the loop runs while i <= ARR_LEN, past the end of the array",
        [("for (int i = 0; i < ARR_LEN; i++)", "for (int i = 0; i <= ARR_LEN; i++)")]),

    # Whole-array display (two of them in the shared routine)
    "array_show.wrong_length": Fault(
        "array_passing/array_show/array_show.cpp",
        "the second array is passed with the first array's length",
        [("showValues(set2, ARR2_LEN);", "showValues(set2, ARR1_LEN);")]),
    "array_show.values_loop_le": Fault(
        "array_passing/common/show_values.cpp",
        "showValues loops while i <= size, one element past the end",
        [("for (int i = 0; i < size; i++)", "for (int i = 0; i <= size; i++)")]),
    "array_show.values_no_endl": Fault(
        "array_passing/common/show_values.cpp",
        "showValues leaves out the line end, so both arrays share a line",
        [("    std::cout << std::endl;\n", "")]),

    # Array doubling
    "array_double.heading_apostrophe": Fault(
        "array_passing/array_double/array_double.cpp",
        "the first heading is \"corrected\" to say array's",
        [('"The arrays values are:\\n"', '"The array\'s values are:\\n"')]),
    "array_double.double_from_one": Fault(
        "array_passing/array_double/array_double.cpp",
        "doubleArray starts at index 1, so the first element is not doubled",
        [("for (int i = 0; i < size; i++)\n        nums[i] *= 2;",
          "for (int i = 1; i < size; i++)\n        nums[i] *= 2;")]),
    "array_double.heading_no_newline": Fault(
        "array_passing/array_double/array_double.cpp",
        "the second heading has no line break, so the values follow on its line",
        [('"After calling doubleArray the values are:\\n"',
          '"After calling doubleArray the values are: "')]),

    # Average with the lowest score dropped
    "drop_lowest.lowest_zero": Fault(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "getLowest starts the lowest at 0 instead of the first score",
        [("double lowest = scores[0];", "double lowest = 0.0;")]),
    "drop_lowest.lowest_greater": Fault(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "getLowest compares with > and so finds the highest score",
        [("if (scores[i] < lowest)", "if (scores[i] > lowest)")]),
    "drop_lowest.divide_by_four": Fault(
        "test_scores/drop_lowest/drop_lowest.cpp",
        "the average divides by SCORES rather than by the three kept scores",
        [("/ static_cast<double>(SCORES - 1);", "/ SCORES;")]),

    # Company sales over divisions and quarters
    "division_sales.total_assigned": Fault(
        "tables/division_sales/division_sales.cpp",
        "the total is assigned each cell instead of adding it",
        [("totalSales += sales[div][qtr];", "totalSales = sales[div][qtr];")]),
    "division_sales.indexes_swapped": Fault(
        "tables/division_sales/division_sales.cpp",
        "the figures are read into sales[qtr][div], indexes swapped",
        [("std::cin >> sales[div][qtr];", "std::cin >> sales[qtr][div];")]),
    "division_sales.total_uninit": Fault(
        "tables/division_sales/division_sales.cpp",
        "the total is declared without being set to zero",
        [("double totalSales = 0.0;", "double totalSales;")]),

    # Two-dimensional table display
    "table_show.indexes_swapped": Fault(
        "tables/table_show/table_show.cpp",
        "showArray prints array[col][row], indexes swapped",
        [("array[row][col]", "array[col][row]")]),
    "table_show.rows_le": Fault(
        "tables/table_show/table_show.cpp",
        "the row loop runs while row <= rows, one row past the table",
        [("for (int row = 0; row < rows; row++)",
          "for (int row = 0; row <= rows; row++)")]),
    "table_show.no_row_endl": Fault(
        "tables/table_show/table_show.cpp",
        "showArray never ends a row, so each table comes out on one line",
        [("        std::cout << std::endl;\n    }\n}", "    }\n}")]),

    # PIN array comparison
    "pin_compare.compare_equal": Fault(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN returns false when two digits are equal instead of different",
        [("if (custPIN[index] != databasePIN[index])",
          "if (custPIN[index] == databasePIN[index])")]),
    "pin_compare.else_true": Fault(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN returns true in an else inside the loop, so it only "
        "compares the first digit",
        [("            return false;\n    }",
          "            return false;\n        else\n            return true;\n    }")]),
    "pin_compare.loop_le": Fault(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN loops while index <= size, reading past both arrays",
        [("for (int index = 0; index < size; index++)",
          "for (int index = 0; index <= size; index++)")]),
}
