"""The students' mistakes that tests/grader_faults.py makes the grader catch.

The grader's own catalogue, grader/mistakes.py, holds the mistakes whose
output it names; the faults here are the rest a class hands in: habits of
a class taught on Windows, a source that does not compile, a warning.
Each is made at test time from one of the project's own sources, as the
catalogue's are: the source it starts from (from the top folder), what the
student got wrong, in one line, and the exact replacements, (old text, new
text), that make the mistake.  Each old text must be found exactly once in
the source as the replacements before it left it.

What each fault's runs must report is in tests/grader_faults.py.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))), "grader"))

from mistakes import MISTAKES as CATALOGUE, Mistake, made  # noqa: E402

# What tests/grader_faults.py takes from here: `made` is the catalogue's
# own, handed on so that the faults are made as its mistakes are.
__all__ = ["CATALOGUE", "MISTAKES", "ONLY_HERE", "Mistake", "made"]

ONLY_HERE = {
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
    "table_show.misspelt_call": Mistake(
        "tables/table_show/table_show.cpp",
        "showArray is called as showarray, a name never declared.",
        [("    showArray(table1, TBL1_ROWS);\n",
          "    showarray(table1, TBL1_ROWS);\n")]),
    "pin_compare.definition_differs": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN is defined without the const of its declaration: it does "
        "not link.",
        [("bool testPIN(const int custPIN[], const int databasePIN[], "
          "int size)\n{",
          "bool testPIN(int custPIN[], int databasePIN[], int size)\n{")]),
    "array_double.unsigned_index": Mistake(
        "array_passing/array_double/array_double.cpp",
        "an unsigned index compared with an int: a warning.",
        [("    for (int i = 0; i < size; i++)\n"
          "        nums[i] *= 2;\n",
          "    for (unsigned i = 0; i < size; i++)\n"
          "        nums[i] *= 2;\n")]),
    # Undefined behaviour that the sanitizer names as such, not as a
    # memory error.
    "pin_compare.no_return": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN's return true; at its end is left out: a PIN that matches "
        "runs off the end of the function.",
        [("            return false;\n    }\n    return true;\n}",
          "            return false;\n    }\n}")]),
    "pin_compare.weight_overflows": Mistake(
        "pin_check/pin_compare/pin_compare.cpp",
        "testPIN weighs each digit by its place, a weight that overflows "
        "int by the fifth digit.",
        [("    for (int index = 0; index < size; index++) {\n"
          "        if (custPIN[index] != databasePIN[index])\n",
          "    int weight = 1;\n"
          "    for (int index = 0; index < size; index++, weight *= 1000) {\n"
          "        if (custPIN[index] * weight != databasePIN[index] * weight)"
          "\n")]),
}

MISTAKES = dict(CATALOGUE, **ONLY_HERE)
