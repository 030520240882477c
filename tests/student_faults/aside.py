"""A second set of faults of the kind learners hand in, written apart from
the grader's catalogue of mistakes and without looking at it.

Each fault is a handful of exact text replacements on one of the project's
own sources, so that the faulty program is the model program with the slip
a beginner makes: a loop bound off by one, the wrong index, a type that
drops the cents, a forgotten output format, a changed prompt, a routine
handed the wrong length, a return that comes too early.  Since the grader
never saw these, running it over them measures how often its "looks like"
note names the learner's mistake, rather than how well it recognises its
own variants.

ASIDE maps "PROGRAM.short_name" to a Fault: the source to change (a path
from the top of the repository), one line on what the learner got wrong,
and the edits, each an (old text, new text) pair applied in order.  Each
old text occurs exactly once in the source as the earlier edits left it.
A fault in array_passing/common/show_values.cpp is built into array_show.
Every faulty source compiles, and every one changes what the program
prints, its exit status, or makes it touch memory outside an array.
"""

from collections import namedtuple

Fault = namedtuple("Fault", "source what edits")

FLAT = "payroll/flat_rate_pay/flat_rate_pay.cpp"
PARALLEL = "payroll/parallel_pay/parallel_pay.cpp"
FILE_NUMBERS = "file_list/file_numbers/file_numbers.cpp"
ELEMENT = "array_passing/element_show/element_show.cpp"
ARRAY_SHOW = "array_passing/array_show/array_show.cpp"
ARRAY_DOUBLE = "array_passing/array_double/array_double.cpp"
SHOW_VALUES = "array_passing/common/show_values.cpp"
DROP = "test_scores/drop_lowest/drop_lowest.cpp"
SALES = "tables/division_sales/division_sales.cpp"
TABLE = "tables/table_show/table_show.cpp"
PIN = "pin_check/pin_compare/pin_compare.cpp"

ASIDE = {
    # flat_rate_pay
    "flat_rate_pay.int_rate": Fault(
        FLAT,
        "the hourly rate is kept in an int, so its cents are lost",
        [("double payRate = 0.0;", "int payRate = 0;")],
    ),
    "flat_rate_pay.hours_from_one": Fault(
        FLAT,
        "the hours are read into elements 1 to 5, past the end of the array,"
        " while the pay loop still counts from 0",
        [
            (
                "    for (int i = 0; i < EMPLOYEES; i++) {\n"
                '        std::cout << "Employee #" << (i + 1) << ": ";\n'
                "        std::cin >> hours[i];",
                "    for (int i = 1; i <= EMPLOYEES; i++) {\n"
                '        std::cout << "Employee #" << i << ": ";\n'
                "        std::cin >> hours[i];",
            )
        ],
    ),
    "flat_rate_pay.no_fixed": Fault(
        FLAT,
        "sets two digits of precision but never switches to fixed-point",
        [
            (
                "std::cout << std::fixed << std::showpoint"
                " << std::setprecision(2);",
                "std::cout << std::setprecision(2);",
            )
        ],
    ),
    # parallel_pay
    "parallel_pay.first_rate_for_all": Fault(
        PARALLEL,
        "every employee is paid at the first employee's rate",
        [("* payRate[i];", "* payRate[0];")],
    ),
    "parallel_pay.two_read_loops": Fault(
        PARALLEL,
        "asks for all five hours first and then all five rates, in two loops",
        [
            (
                "        std::cin >> hours[i];\n"
                '        std::cout << "Hourly pay rate',
                "        std::cin >> hours[i];\n"
                "    }\n"
                "    for (int i = 0; i < EMPLOYEES; i++) {\n"
                '        std::cout << "Hourly pay rate',
            )
        ],
    ),
    "parallel_pay.int_gross": Fault(
        PARALLEL,
        "the gross pay is stored in an int: cents are cut off and no decimals"
        " are printed",
        [
            (
                "double grossPay = static_cast<double>(hours[i])"
                " * payRate[i];",
                "int grossPay = hours[i] * payRate[i];",
            )
        ],
    ),
    # file_numbers
    "file_numbers.eof_loop": Fault(
        FILE_NUMBERS,
        "loops while the file is not at its end and counts every read,"
        " the failed last one included",
        [
            (
                "    while (count < CAPACITY && inputFile >> numbers[count])\n"
                "        count++;",
                "    while (!inputFile.eof() && count < CAPACITY) {\n"
                "        inputFile >> numbers[count];\n"
                "        count++;\n"
                "    }",
            )
        ],
    ),
    "file_numbers.no_capacity_check": Fault(
        FILE_NUMBERS,
        "the load loop does not stop at 100 values and writes past the array",
        [("while (count < CAPACITY && inputFile >>", "while (inputFile >>")],
    ),
    "file_numbers.one_too_many": Fault(
        FILE_NUMBERS,
        "the listing loop runs to count + 1 and prints one element too many",
        [("for (int i = 0; i < count; i++)",
          "for (int i = 0; i < count + 1; i++)")],
    ),
    # element_show
    "element_show.one_per_line": Fault(
        ELEMENT,
        "each value is printed on a line of its own instead of after a blank",
        [('std::cout << num << " ";', 'std::cout << num << "\\n";')],
    ),
    "element_show.pre_increment": Fault(
        ELEMENT,
        "a while loop with ++i in the index skips the first element and"
        " reads one past the last",
        [
            (
                "    for (int i = 0; i < ARR_LEN; i++)\n"
                "        showValue(numbers[i]);",
                "    int i = 0;\n"
                "    while (i < ARR_LEN)\n"
                "        showValue(numbers[++i]);",
            )
        ],
    ),
    # array_show, and showValues as array_show uses it
    "array_show.copied_length": Fault(
        ARRAY_SHOW,
        "the second call was copied from the first and keeps its length,"
        " so set2 is read past its end",
        [("showValues(set2, ARR2_LEN);", "showValues(set2, ARR1_LEN);")],
    ),
    "array_show.sizeof_length": Fault(
        ARRAY_SHOW,
        "passes sizeof of each array, its size in bytes, as the element count",
        [
            ("showValues(set1, ARR1_LEN);", "showValues(set1, sizeof(set1));"),
            ("showValues(set2, ARR2_LEN);", "showValues(set2, sizeof(set2));"),
        ],
    ),
    "array_show.values_no_line_end": Fault(
        SHOW_VALUES,
        "showValues never ends its line, so both arrays run together",
        [("    std::cout << std::endl;\n}", "}")],
    ),
    "array_show.values_last_missing": Fault(
        SHOW_VALUES,
        "showValues stops at size - 1 and leaves out the last element",
        [("for (int i = 0; i < size; i++)",
          "for (int i = 0; i < size - 1; i++)")],
    ),
    # array_double
    "array_double.doubles_a_copy": Fault(
        ARRAY_DOUBLE,
        "doubleArray doubles a local copy of each element, so the array"
        " is unchanged",
        [
            (
                "    for (int i = 0; i < size; i++)\n        nums[i] *= 2;",
                "    for (int i = 0; i < size; i++) {\n"
                "        int value = nums[i];\n"
                "        value *= 2;\n"
                "    }",
            )
        ],
    ),
    "array_double.index_not_value": Fault(
        ARRAY_DOUBLE,
        "doubleArray stores twice the index instead of twice the element",
        [("nums[i] *= 2;", "nums[i] = i * 2;")],
    ),
    "array_double.apostrophe": Fault(
        ARRAY_DOUBLE,
        "the first heading's grammar was corrected to \"array's\"",
        [('"The arrays values are:\\n"', '"The array\'s values are:\\n"')],
    ),
    # drop_lowest
    "drop_lowest.lowest_from_zero": Fault(
        DROP,
        "getLowest starts its search from 0.0 instead of the first score,"
        " so nothing is dropped for positive scores",
        [
            ("double lowest = scores[0];", "double lowest = 0.0;"),
            ("for (int i = 1; i < size; i++) {",
             "for (int i = 0; i < size; i++) {"),
        ],
    ),
    "drop_lowest.divides_by_four": Fault(
        DROP,
        "the three remaining scores are divided by four",
        [("/ static_cast<double>(SCORES - 1);", "/ SCORES;")],
    ),
    "drop_lowest.drops_highest": Fault(
        DROP,
        "the comparison in getLowest is turned round, so the highest score"
        " is dropped",
        [("if (scores[i] < lowest)", "if (scores[i] > lowest)")],
    ),
    # division_sales
    "division_sales.bounds_swapped": Fault(
        SALES,
        "the reading loops swap the row and column counts: four divisions"
        " of three quarters, the fourth past the table",
        [
            (
                "    for (int div = 0; div < DIVISIONS; div++) {\n"
                "        for (int qtr = 0; qtr < QUARTERS; qtr++) {\n"
                '            std::cout << "Division "',
                "    for (int div = 0; div < QUARTERS; div++) {\n"
                "        for (int qtr = 0; qtr < DIVISIONS; qtr++) {\n"
                '            std::cout << "Division "',
            )
        ],
    ),
    "division_sales.assigns_total": Fault(
        SALES,
        "the total is assigned each cell instead of adding it, so only the"
        " last figure counts",
        [("totalSales += sales[div][qtr];", "totalSales = sales[div][qtr];")],
    ),
    "division_sales.prompt_texts": Fault(
        SALES,
        "the prompts lose their dollar sign and the blank line after the"
        " introduction",
        [
            ('"Enter the following sales information:\\n\\n"',
             '"Enter the following sales information:\\n"'),
            ('<< ": $";', '<< ": ";'),
        ],
    ),
    # table_show
    "table_show.width_on_blank": Fault(
        TABLE,
        "setw is put before the blank instead of the value, so the values"
        " are not aligned",
        [
            ('std::cout << std::setw(4) << array[row][col] << " ";',
             'std::cout << array[row][col] << std::setw(4) << " ";'),
        ],
    ),
    "table_show.rows_and_columns": Fault(
        TABLE,
        "showArray's loops run rows over COLS and columns over rows, reading"
        " a fourth row of table1 that is not there",
        [
            ("for (int row = 0; row < rows; row++)",
             "for (int row = 0; row < COLS; row++)"),
            ("for (int col = 0; col < COLS; col++)",
             "for (int col = 0; col < rows; col++)"),
        ],
    ),
    "table_show.copied_rows": Fault(
        TABLE,
        "table2 is passed with table1's row count and loses its last row",
        [("showArray(table2, TBL2_ROWS);", "showArray(table2, TBL1_ROWS);")],
    ),
    # pin_compare
    "pin_compare.true_on_first_match": Fault(
        PIN,
        "testPIN returns true as soon as one digit matches",
        [
            (
                "        if (custPIN[index] != databasePIN[index])\n"
                "            return false;\n"
                "    }\n"
                "    return true;",
                "        if (custPIN[index] == databasePIN[index])\n"
                "            return true;\n"
                "    }\n"
                "    return false;",
            )
        ],
    ),
    "pin_compare.flag_overwritten": Fault(
        PIN,
        "a flag set on every digit keeps only the last digit's comparison",
        [
            (
                "    for (int index = 0; index < size; index++) {\n"
                "        if (custPIN[index] != databasePIN[index])\n"
                "            return false;\n"
                "    }\n"
                "    return true;",
                "    bool same = true;\n"
                "    for (int index = 0; index < size; index++) {\n"
                "        if (custPIN[index] != databasePIN[index])\n"
                "            same = false;\n"
                "        else\n"
                "            same = true;\n"
                "    }\n"
                "    return same;",
            )
        ],
    ),
    "pin_compare.same_wording": Fault(
        PIN,
        "the last success message says \"are the same\"",
        [
            ('"SUCCESS: pin1 and pin1 report to be the same.\\n"',
             '"SUCCESS: pin1 and pin1 are the same.\\n"'),
        ],
    ),
}
