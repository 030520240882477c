"""flat_rate_pay: five hours values, then one shared rate."""

import errno

from case import CLOSED, DIRECTORY, LARGEST_DOUBLE, Case

# The program's folder, and its place in the order of the collection.
FOLDER = "payroll/flat_rate_pay"
PLACE = 1
# Words of its own that its source holds, to tell it by.
SAYS = "earn the same hourly rate"

# What it reads, in order: "i" an int, "d" a double.
READS = "iiiiid"

# What it prints; the model prints the same texts.
HEADER = ("Enter the hours worked by 5 employees who all\n"
          " earn the same hourly rate.\n")
HOURS_PROMPT = "Employee #%d: "
RATE_PROMPT = "Enter the hourly pay rate for all the employees: "
RESULTS = " Here is the gross pay for each employee:\n"
PAY = "Employee #%d: $%s\n"

FIRST_PROMPT = HEADER + HOURS_PROMPT % 1
# Each prompt alone, in the order of the reads it comes before.
EACH_PROMPT = [HOURS_PROMPT % number for number in range(1, 6)] + [
    RATE_PROMPT]
PROMPTS = (HEADER + "".join(HOURS_PROMPT % number for number in range(1, 6))
           + RATE_PROMPT)


def pay(*amounts):
    """The whole output for the five amounts printed after the dollar sign."""
    return (PROMPTS + RESULTS
            + "".join(PAY % (number, amount)
                      for number, amount in enumerate(amounts, 1)))


ZEROS = pay("0.00", "0.00", "0.00", "0.00", "0.00")

CASES = [
    Case("the usual week, all on one line",
         stdin=b"38 40 25 12 44 15.25\n",
         stdout="Enter the hours worked by 5 employees who all\n"
                " earn the same hourly rate.\n"
                "Employee #1: Employee #2: Employee #3: Employee #4: "
                "Employee #5: Enter the hourly pay rate for all the "
                "employees:  Here is the gross pay for each employee:\n"
                "Employee #1: $579.50\n"
                "Employee #2: $610.00\n"
                "Employee #3: $381.25\n"
                "Employee #4: $183.00\n"
                "Employee #5: $671.00\n"),
    Case("one value per line with CR LF and no final line break",
         stdin=b"38\r\n40\r\n25\r\n12\r\n44\r\n15.25",
         stdout=pay("579.50", "610.00", "381.25", "183.00", "671.00")),
    Case("tabs, form feeds and vertical tabs are whitespace too",
         stdin=b"\t1\x0b2\x0c3 \r4\n\n5\t\t10",
         stdout=pay("10.00", "20.00", "30.00", "40.00", "50.00")),
    Case("a whole rate prints two zero decimals",
         stdin=b"40 1 2 3 4 10\n",
         stdout=pay("400.00", "10.00", "20.00", "30.00", "40.00")),
    Case("negative hours and rates are used as they are",
         stdin=b"-10 0 3 -2 1 12.50\n",
         stdout=pay("-125.00", "0.00", "37.50", "-25.00", "12.50")),
    Case("a zero pay keeps the sign of a negative rate",
         stdin=b"0 1 0 -0 2 -12.50\n",
         stdout=pay("-0.00", "-12.50", "-0.00", "-0.00", "-25.00")),
    Case("exact ties round to the even cent",
         stdin=b"1 3 5 7 81 0.125\n",
         stdout=pay("0.12", "0.38", "0.62", "0.88", "10.12")),
    Case("the rounding uses the value the double really holds",
         stdin=b"1 2 3 4 5 2.675\n",
         stdout=pay("2.67", "5.35", "8.02", "10.70", "13.38")),
    Case("a rate that is not a number becomes zero",
         stdin=b"1 -2 3 4 5 abc\n",
         stdout=pay("0.00", "-0.00", "0.00", "0.00", "0.00")),
    Case("leftover .5 after employee 2 stops all further reading",
         stdin=b"10 40.5 30 20 10 2\n",
         stdout=ZEROS),
    Case("leftover .5 after employee 5 is taken as the rate",
         stdin=b"1 2 3 4 40.5\n",
         stdout=pay("0.50", "1.00", "1.50", "2.00", "20.00")),
    Case("input that ends early leaves the rest at zero",
         stdin=b"38 40",
         stdout=ZEROS),
    Case("no input at all",
         stdin=b"",
         stdout=ZEROS),
    # Reading fails after the output is lost, and its error is the reason
    # given for the loss.
    Case("standard input that is a folder reads as no input",
         stdin=DIRECTORY, stdout=ZEROS, lost_reason=errno.EISDIR),
    Case("a closed standard input reads as no input",
         stdin=CLOSED, stdout=ZEROS, lost_reason=errno.EBADF),
    Case("hours below the int range store the lowest int",
         stdin=b"1 2 3 4 -2147483649 5\n",
         stdout=pay("0.00", "0.00", "0.00", "0.00", "-0.00")),
    Case("a hex number is read as its leading zero",
         stdin=b"0x10 5 5 5 5 5\n",
         stdout=ZEROS),
    Case("a rate too large for a double is the largest double",
         stdin=b"1 2 -1 -2 0 1e400\n",
         stdout=pay(LARGEST_DOUBLE + ".00", "inf", "-" + LARGEST_DOUBLE
                    + ".00", "-inf", "0.00"),
         lost_reason=errno.ERANGE,
         # libc++ stores infinity, and 0 hours times infinity is not a
         # number.
         libcxx=dict(stdout=pay("inf", "inf", "-inf", "-inf", "-nan"))),
]
