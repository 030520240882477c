"""Checks the kinds of fault read from a failed program's records
(grader/kinds.py), on records made by hand: each kind named where every
failed check shows it, and nothing named where a check shows another
kind, shows it only as chance would, or holds more than a wrong output."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import units  # noqa: E402
import kinds  # noqa: E402
from case import load_table  # noqa: E402
from grading import KEYBOARD_CHECK, Check, ProgramResult  # noqa: E402
from records import (CASE, FAILED, NOT_FOUND, PASSED, PROMPT,  # noqa: E402
                     RANDOM, RETURNED, ROUTINE, SANITIZER, STDERR, STDOUT,
                     TOUCHED, WHILE_TYPING, Called, Difference, Ended,
                     Failure, Given, Prompted, PromptSlip, Tool, unkept, Seen)
from showing import differ  # noqa: E402

HEAD = b"Here is the gross pay for each employee:\n"


def pays(*amounts):
    """A payroll's lines, one an employee, the amounts as printed."""
    return HEAD + b"".join(b"Employee #%d: $%s\n" % (k + 1, a.encode())
                           for k, a in enumerate(amounts))


def total(amount):
    return b"The total sales for the company are: $%s\n" % amount.encode()


def check(expected, actual, kind=CASE, slip=False, **found):
    failure = Failure(Given(b"1\n"), differences=(
        differ(STDOUT, expected, actual),), **found)
    if slip:
        failure.forgiven = PromptSlip(0.5)
    return Check("a case", kind, failure, seen=Seen(b"digest", 0, False),
                 slip=slip)


def call(routine, found):
    """A routine check that failed as `found` says."""
    return Check("%s(a, 1)" % routine, ROUTINE, Failure(
        called=Called("%s(a, 1)" % routine, routine, found)))


def program(*checks, name="flat_rate_pay"):
    return ProgramResult(name, "x.cpp", FAILED, list(checks))


USUAL = ("579.50", "610.00", "381.25", "183.00", "671.00")
TABLE1 = b" The contents of table1 are:\n"
ROWS = b"   1    2    3    4 \n   5    6    7    8 \n   9   10   11   12 \n"

# The parallel payroll's first case, and the same with the rate's prompt
# in other words: the whole output else as due.
PARALLEL = load_table("parallel_pay")
DUE = PARALLEL.CASES[0].stdout.encode()
REWORDED = DUE.replace(b"Hourly pay rate for employee #",
                       b"Pay rate for employee #")
TYPED_DUE = DUE[:DUE.index(b"#1: ", DUE.index(b"Hourly")) + 4]
TYPED = REWORDED[:REWORDED.index(b"#1: ", REWORDED.index(b"Pay rate")) + 4]
SCORES = load_table("drop_lowest").CASES[0].stdout.encode()
FIFTH = SCORES.replace(b"number 4: ", b"number 4: Enter test score number 5: ")

# (what, the program's result, the kind named or None)
NAMED = [
    ("every pay cut to a whole number",
     program(check(pays(*USUAL), pays("579", "610", "381", "183", "671")),
             check(pays("10.50", "0.00", "-3.75", "1.00", "2.00"),
                   pays("10", "0", "-3", "1", "2"))),
     kinds.CUT),
    ("a cut pay converted back and printed with its two zeros",
     program(check(pays(*USUAL),
                   pays("579.00", "610.00", "381.00", "183.00", "671.00"))),
     kinds.CUT),
    ("whole pays only: printed without a fixed format reads the same",
     program(check(pays("10.00", "20.00", "30.00", "40.00", "50.00"),
                   pays("10", "20", "30", "40", "50"))),
     None),
    ("decimals kept, without a fixed format",
     program(check(pays(*USUAL), pays("579.5", "610", "381.25", "183",
                                      "671"))),
     None),
    ("a rate cut to an int: the whole amounts differ too",
     program(check(pays(*USUAL),
                   pays("570.00", "600.00", "375.00", "180.00", "660.00"))),
     None),
    ("one pay kept its cents",
     program(check(pays(*USUAL),
                   pays("579", "610", "381.25", "183", "671"))),
     None),
    ("a large total's cents, as a float holds it",
     program(check(total("1234567.89"), total("1234567.75")),
             check(total("98765432.10"), total("98765432.00")),
             name="division_sales"),
     kinds.FLOAT),
    ("a small amount a cent off: a tie rounded another way",
     program(check(total("10.12"), total("10.13")),
             name="division_sales"),
     None),
    ("a large amount one cent off only: any rounding could",
     program(check(total("1000000.12"), total("1000000.13")),
             name="division_sales"),
     None),
    ("a large total's cents, and a small one's a cent off",
     program(check(total("1234567.89"), total("1234567.75")),
             check(total("10.12"), total("10.13")),
             name="division_sales"),
     None),
    ("a list with one value more at its end",
     program(check(b"The numbers are: 12 7 -3 \n",
                   b"The numbers are: 12 7 -3 -16843010 \n"),
             check(b"The numbers are: \n", b"The numbers are: 0 \n"),
             name="file_numbers"),
     kinds.TOO_MANY),
    ("an empty list with a value: a line that ends in a blank may be no "
     "list",
     program(check(b"The numbers are: \n", b"The numbers are: 0 \n"),
             name="file_numbers"),
     None),
    ("a pay line more after the last employee",
     program(check(pays(*USUAL), pays(*USUAL) + b"Employee #6: $0.00\n")),
     kinds.TOO_MANY),
    ("each table with a row more at its end",
     program(check(TABLE1 + ROWS, TABLE1 + ROWS + b"   0    0 498836808 "
                   b"32765 \n"), name="table_show"),
     kinds.TOO_MANY),
    ("a list's last value left out",
     program(check(b"5 10 15 20 \n2 4 6 \n", b"5 10 15 \n2 4 6 \n"),
             name="array_show"),
     kinds.TOO_FEW),
    ("one list with a value more, another with one fewer",
     program(check(b"5 10 15 20 \n2 4 6 \n", b"5 10 15 20 0 \n2 4 \n"),
             name="array_show"),
     None),
    ("a value more in the middle of a list",
     program(check(b"5 10 15 20 \n", b"5 10 0 15 20 \n"),
             name="array_show"),
     None),
    ("a line more after the last, not of the list's shape",
     program(check(pays(*USUAL), pays(*USUAL) + b"Total: $0.00\n")),
     None),
    ("every pay the next employee's",
     program(check(pays(*USUAL),
                   pays("610.00", "381.25", "183.00", "671.00", "0.00"))),
     kinds.AHEAD),
    ("every pay the employee's before, the first from past the start",
     program(check(pays(*USUAL),
                   pays("-16843010.00", "579.50", "610.00", "381.25",
                        "183.00"))),
     kinds.BEHIND),
    ("a list that counts evenly, shifted: arithmetic reads the same",
     program(check(b"2 4 6 8 10 12 14 \n", b"0 2 4 6 8 10 12 \n"),
             name="array_double"),
     None),
    ("shifted ahead in one check, behind in another",
     program(check(pays(*USUAL),
                   pays("610.00", "381.25", "183.00", "671.00", "0.00")),
             check(pays(*USUAL),
                   pays("0.00", "579.50", "610.00", "381.25", "183.00"))),
     None),
    ("one value shifted in, the rest as due: chance",
     program(check(pays("0.00", "0.00", "0.00", "0.00", "-0.00"),
                   pays("0.00", "0.00", "0.00", "0.00", "0.00"))),
     None),
    ("every pay the first employee's",
     program(check(pays(*USUAL),
                   pays("579.50", "579.50", "579.50", "579.50", "579.50"))),
     kinds.FIRST_FOR_ALL),
    ("every pay the third employee's",
     program(check(pays(*USUAL),
                   pays("381.25", "381.25", "381.25", "381.25", "381.25"))),
     kinds.ONE_FOR_ALL),
    ("every pay the same, none of those due",
     program(check(pays(*USUAL),
                   pays("0.00", "0.00", "0.00", "0.00", "0.00"))),
     None),
    ("a prompt in other words, the rest as due",
     program(check(DUE, REWORDED, slip=True),
             check(DUE, REWORDED, kind=RANDOM, slip=True),
             Check("random input 9", RANDOM, unkept(), seen=Seen(b"d", 0, False),
                   slip=True),
             Check(KEYBOARD_CHECK, PROMPT, Failure(
                 Prompted(True, b"20\n"), differences=(
                     differ(WHILE_TYPING, TYPED_DUE, TYPED),)), seen=Seen(way="m")),
             name="parallel_pay"),
     kinds.PROMPT_WORDS),
    ("the keyboard check alone: its failure says nothing of words",
     program(Check(KEYBOARD_CHECK, PROMPT, Failure(
         Prompted(True, b"20\n"), differences=(
             differ(WHILE_TYPING, TYPED_DUE, TYPED),)), seen=Seen(way="m")),
         name="parallel_pay"),
     None),
    ("a prompt added, which a slip forgives too",
     program(check(SCORES, FIFTH, slip=True), name="drop_lowest"),
     None),
    ("a prompt in other words, and one random input not a slip",
     program(check(DUE, REWORDED, slip=True),
             Check("random input 9", RANDOM, unkept(), seen=Seen(b"d", 0, False)),
             name="parallel_pay"),
     None),
    ("random inputs past the kept reports, counted only, ruling nothing "
     "out",
     program(check(pays(*USUAL), pays("579", "610", "381", "183", "671")),
             Check("random input 9", RANDOM, unkept(), seen=Seen(b"d", 0, False))),
     kinds.CUT),
    ("one check cut, another shifted",
     program(check(pays(*USUAL), pays("579", "610", "381", "183", "671")),
             check(pays(*USUAL),
                   pays("610.00", "381.25", "183.00", "671.00", "0.00"))),
     None),
    ("a shift with a sanitizer's report",
     program(check(pays(*USUAL),
                   pays("610.00", "381.25", "183.00", "671.00", "0.00"),
                   tool=Tool(SANITIZER, b"ERROR: AddressSanitizer\n"))),
     None),
    ("a shift that ended with another status",
     program(check(pays(*USUAL),
                   pays("610.00", "381.25", "183.00", "671.00", "0.00"),
                   ended=Ended(-11, 0))),
     None),
    ("a shift with text on standard error",
     program(Check("a case", CASE, Failure(Given(b""), differences=(
         differ(STDOUT, pays(*USUAL),
                pays("610.00", "381.25", "183.00", "671.00", "0.00")),
         Difference(STDERR, b"", b"oops\n"))), seen=Seen(b"d", 0, False))),
     None),
    ("only routine checks failed, the whole output right",
     program(Check("a case", CASE),
             call("testPIN", RETURNED), call("testPIN", TOUCHED),
             name="pin_compare"),
     kinds.ROUTINE_ALONE % "testPIN"),
    ("two routines failed on their own",
     program(Check("a case", CASE), call("getTotal", RETURNED),
             call("getLowest", RETURNED), name="drop_lowest"),
     kinds.ROUTINE_ALONE % "getTotal and getLowest"),
    ("a routine not there to call: said already, in one line",
     program(Check("a case", CASE), call("getTotal", NOT_FOUND),
             name="drop_lowest"),
     None),
    ("a routine's call failed, and a whole program's run",
     program(check(pays(*USUAL), pays("579", "610", "381", "183", "671")),
             call("getTotal", RETURNED), name="flat_rate_pay"),
     kinds.CUT),
    ("a check skipped beside a cut one",
     program(check(pays(*USUAL), pays("579", "610", "381", "183", "671")),
             Check("a case", CASE, skipped="skipped after a run timed out")),
     None),
]


def passed_names_nothing():
    result = ProgramResult("flat_rate_pay", "x.cpp", PASSED,
                           [Check("a case", CASE)])
    return units.same("a program that passed", kinds.names(result), [])


def named(result, want):
    return units.same("the kind named", kinds.names(result),
                      [want] if want else [])


CASES = ([("%s: %s" % ("named" if want else "silent", what),
           lambda c=(result, want): named(*c))
          for what, result, want in NAMED]
         + [("a program that passed names nothing", passed_names_nothing)])

if __name__ == "__main__":
    sys.exit(units.run(CASES))
