"""parallel_pay: an hours value and a rate for each of five employees."""

import errno

from case import LARGEST_DOUBLE, Case

# The program's folder, and its place in the order of the collection.
FOLDER = "payroll/parallel_pay"
PLACE = 2
# Words of its own that its source holds, to tell it by.
SAYS = "Hourly pay rate for employee"

# What it reads, in order: "i" an int, "d" a double.
READS = "id" * 5

# What it prints; the model prints the same texts.
HEADER = ("Enter the hours worked by 5 employees and their\n"
          " hourly pay rates.\n")
HOURS_PROMPT = "Hours worked by employee #%d: "
RATE_PROMPT = "Hourly pay rate for employee #%d: "
RESULTS = "Here is the gross pay for each employee:\n"
PAY = "Employee #%d: $%s\n"

FIRST_PROMPT = HEADER + HOURS_PROMPT % 1
# Each prompt alone, in the order of the reads it comes before.
EACH_PROMPT = [prompt % number for number in range(1, 6)
               for prompt in (HOURS_PROMPT, RATE_PROMPT)]
PROMPTS = HEADER + "".join(HOURS_PROMPT % number + RATE_PROMPT % number
                           for number in range(1, 6))


def pay(*amounts):
    """The whole output for the five amounts printed after the dollar sign."""
    return (PROMPTS + RESULTS
            + "".join(PAY % (number, amount)
                      for number, amount in enumerate(amounts, 1)))


CASES = [
    Case("five employees, all on one line",
         stdin=b"20 12.50 35 18.40 40 9.99 8 22.75 16 14.30\n",
         stdout="Enter the hours worked by 5 employees and their\n"
                " hourly pay rates.\n"
                "Hours worked by employee #1: Hourly pay rate for employee "
                "#1: Hours worked by employee #2: Hourly pay rate for "
                "employee #2: Hours worked by employee #3: Hourly pay rate "
                "for employee #3: Hours worked by employee #4: Hourly pay "
                "rate for employee #4: Hours worked by employee #5: Hourly "
                "pay rate for employee #5: Here is the gross pay for each "
                "employee:\n"
                "Employee #1: $250.00\n"
                "Employee #2: $644.00\n"
                "Employee #3: $399.60\n"
                "Employee #4: $182.00\n"
                "Employee #5: $228.80\n"),
    Case("one value per line with CR LF",
         stdin=b"20\r\n12.50\r\n35\r\n18.40\r\n40\r\n9.99\r\n8\r\n22.75\r\n"
               b"16\r\n14.30\r\n",
         stdout=pay("250.00", "644.00", "399.60", "182.00", "228.80")),
    Case("leftover .5 of the hours is taken as that employee's rate",
         stdin=b"40.5 10 2 0 0 0 0 0 0\n",
         stdout=pay("20.00", "20.00", "0.00", "0.00", "0.00")),
    Case("ties, the held value of 2.675 and the sign of zero",
         stdin=b"1 10.125 1 2.675 3 0.125 1 -0.001 0 -1\n",
         stdout=pay("10.12", "2.67", "0.38", "-0.00", "-0.00")),
    Case("an hours value that is not a number stops all reading",
         stdin=b"20 12.50 x 1 1 1 1 1\n",
         stdout=pay("250.00", "0.00", "0.00", "0.00", "0.00")),
    Case("input that ends early leaves the rest at zero",
         stdin=b"20\n12.50\n35\n",
         stdout=pay("250.00", "0.00", "0.00", "0.00", "0.00")),
    Case("a rate too large for a double is the largest double",
         stdin=b"1 -1e999 4 4\n",
         stdout=pay("-" + LARGEST_DOUBLE + ".00", "0.00", "0.00", "0.00",
                    "0.00"),
         lost_reason=errno.ERANGE,
         libcxx=dict(stdout=pay("-inf", "0.00", "0.00", "0.00", "0.00"))),
    Case("exponents, a leading point and a plus sign",
         stdin=b"+2 .5e1 3 1E-1 -0 +7 1 1e+2 2 2.\n",
         stdout=pay("10.00", "0.30", "0.00", "100.00", "4.00")),
]
