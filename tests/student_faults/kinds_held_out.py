"""A third set of faults of the kind learners hand in, written apart from
the grader's catalogue of mistakes and from the kinds of fault the grader
reads in a difference (grader/kinds.py), and kept aside to measure how
often a failing hand-in is named, by either, and that none is named
wrongly.

They are the slips a beginner makes in these programs: an amount cut by a
cast, a float for money, a loop that stops one short, a routine's loop
counted from 1, one element used for all, a prompt worded another way, and
others that none of the kinds should name: a rate's index one ahead, a
value's index printed, an array squared, the lowest started at the second
score, a total kept in an int, a comparison's message reworded, a loop
bound that changes nothing.

HELD_OUT maps "PROGRAM.short_name" to a Fault, as held_out.py does: the
source, one line on what the learner got wrong, and the edits, each an
(old text, new text) pair applied in order; each old text occurs exactly
once in the source as the earlier edits left it.  A fault in
array_passing/common/show_values.cpp is checked as array_show's.
"""

from collections import namedtuple

Fault = namedtuple("Fault", "source what edits")

FLAT = "payroll/flat_rate_pay/flat_rate_pay.cpp"
PARALLEL = "payroll/parallel_pay/parallel_pay.cpp"
FILE_NUMBERS = "file_list/file_numbers/file_numbers.cpp"
ELEMENT = "array_passing/element_show/element_show.cpp"
ARRAY_DOUBLE = "array_passing/array_double/array_double.cpp"
SHOW_VALUES = "array_passing/common/show_values.cpp"
DROP = "test_scores/drop_lowest/drop_lowest.cpp"
SALES = "tables/division_sales/division_sales.cpp"
TABLE = "tables/table_show/table_show.cpp"
PIN = "pin_check/pin_compare/pin_compare.cpp"

KINDS_HELD_OUT = {
    "flat_rate_pay.pay_cast_to_int": Fault(
        FLAT,
        "the product is cast to int before it is kept, so the cents go",
        [("double grossPay = static_cast<double>(hours[i]) * payRate;",
          "double grossPay = static_cast<int>(hours[i] * payRate);")]),
    "flat_rate_pay.float_pay": Fault(
        FLAT,
        "the gross pay is kept in a float",
        [("double grossPay = static_cast<double>(hours[i]) * payRate;",
          "float grossPay = static_cast<float>(hours[i]) * "
          "static_cast<float>(payRate);")]),
    "flat_rate_pay.rate_prompt_shorter": Fault(
        FLAT,
        "the rate's prompt is said more shortly",
        [('"Enter the hourly pay rate for all the employees: "',
          '"Enter the pay rate for everyone: "')]),
    "parallel_pay.rate_index_ahead": Fault(
        PARALLEL,
        "the pay uses payRate[i + 1], the next employee's rate",
        [("static_cast<double>(hours[i]) * payRate[i];",
          "static_cast<double>(hours[i]) * payRate[i + 1];")]),
    "parallel_pay.three_decimals": Fault(
        PARALLEL,
        "the pay is printed with setprecision(3)",
        [("std::setprecision(2)", "std::setprecision(3)")]),
    "file_numbers.list_stops_short": Fault(
        FILE_NUMBERS,
        "the listing loop runs while i < count - 1, one value short",
        [("for (int i = 0; i < count; i++)",
          "for (int i = 0; i < count - 1; i++)")]),
    "file_numbers.comma_separated": Fault(
        FILE_NUMBERS,
        "the numbers are listed with a comma after each",
        [('std::cout << numbers[i] << " ";',
          'std::cout << numbers[i] << ", ";')]),
    "element_show.shows_index": Fault(
        ELEMENT,
        "the loop hands showValue the index, not the element",
        [("showValue(numbers[i]);", "showValue(i);")]),
    "element_show.first_for_all": Fault(
        ELEMENT,
        "the loop hands showValue numbers[0] every time",
        [("showValue(numbers[i]);", "showValue(numbers[0]);")]),
    "array_show.values_from_one": Fault(
        SHOW_VALUES,
        "showValues counts i from 1 to size, as a learner counts",
        [("for (int i = 0; i < size; i++)",
          "for (int i = 1; i <= size; i++)")]),
    "array_double.squares": Fault(
        ARRAY_DOUBLE,
        "doubleArray multiplies each element by itself",
        [("nums[i] *= 2;", "nums[i] *= nums[i];")]),
    "drop_lowest.lowest_from_second": Fault(
        DROP,
        "getLowest starts at scores[1], so the first score is never the "
        "lowest",
        [("double lowest = scores[0];", "double lowest = scores[1];"),
         ("for (int i = 1; i < size; i++) {",
          "for (int i = 2; i < size; i++) {")]),
    "drop_lowest.two_decimals": Fault(
        DROP,
        "the average is printed with setprecision(2)",
        [("std::setprecision(1)", "std::setprecision(2)")]),
    "division_sales.int_total": Fault(
        SALES,
        "the total is an int, so each figure's cents are dropped as it is "
        "added",
        [("double totalSales = 0.0;", "int totalSales = 0;"),
         ("totalSales += sales[div][qtr];",
          "totalSales += static_cast<int>(sales[div][qtr]);")]),
    "division_sales.quarter_shortened": Fault(
        SALES,
        "the prompt says Qtr for Quarter",
        [('<< ", Quarter " << (qtr + 1)', '<< ", Qtr " << (qtr + 1)')]),
    "table_show.first_row_for_all": Fault(
        TABLE,
        "showArray prints array[0][col] on every row",
        [("<< array[row][col] <<", "<< array[0][col] <<")]),
    "table_show.narrow_width": Fault(
        TABLE,
        "the width is setw(3)",
        [("std::setw(4)", "std::setw(3)")]),
    "pin_compare.differ_wording": Fault(
        PIN,
        "the first message says the PINs differ in other words",
        [('"SUCCESS: pin1 and pin2 are different.\\n"',
          '"SUCCESS: pin1 and pin2 differ.\\n"')]),
}
