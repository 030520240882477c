"""division_sales: twelve sales figures, three divisions by four quarters."""

from case import Case

# The program's folder, and its place in the order of the collection.
FOLDER = "tables/division_sales"
PLACE = 8
# Words of its own that its source holds, to tell it by.
SAYS = "total sales of"

# What it prints; the model prints the same texts.
HEADER = ("This program will calculate the total sales of\n"
          "all the company's divisions.\n"
          "Enter the following sales information:\n\n")
SALES_PROMPT = "Division %d, Quarter %d: $"
TOTAL = "The total sales for the company are: $%s\n"

FIRST_PROMPT = HEADER + SALES_PROMPT % (1, 1)
# Each prompt alone, in the order of the reads it comes before.
EACH_PROMPT = [SALES_PROMPT % (division, quarter)
               for division in range(1, 4) for quarter in range(1, 5)]
PROMPTS = HEADER + "".join(
    "".join(SALES_PROMPT % (d, q) for q in range(1, 5)) + "\n"
    for d in range(1, 4))


def total(text):
    """The whole output when the total prints as text."""
    return PROMPTS + TOTAL % text


CASES = [
    Case("twelve figures on one line",
         stdin=b"1500.00 2250.50 1800.25 2100.75 3000.10 2999.90 3100.00 "
               b"2900.00 1250.45 1375.55 1400.00 1325.00\n",
         stdout="This program will calculate the total sales of\n"
                "all the company's divisions.\n"
                "Enter the following sales information:\n"
                "\n"
                "Division 1, Quarter 1: $Division 1, Quarter 2: $"
                "Division 1, Quarter 3: $Division 1, Quarter 4: $\n"
                "Division 2, Quarter 1: $Division 2, Quarter 2: $"
                "Division 2, Quarter 3: $Division 2, Quarter 4: $\n"
                "Division 3, Quarter 1: $Division 3, Quarter 2: $"
                "Division 3, Quarter 3: $Division 3, Quarter 4: $\n"
                "The total sales for the company are: $25002.50\n"),
    Case("one figure per line with CR LF",
         stdin=b"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n"
               b"12.5\r\n",
         stdout=total("78.50")),
    Case("twelve zeros", stdin=b"0 0 0 0 0 0 0 0 0 0 0 0\n",
         stdout=total("0.00")),
    Case("negative zeros add up to a plain zero",
         stdin=b"-0 -0 -0 -0 -0 -0 -0 -0 -0 -0 -0 -0\n",
         stdout=total("0.00")),
    Case("a negative total that rounds to zero keeps its sign",
         stdin=b"-0.001 0 0 0 0 0 0 0 0 0 0 0\n", stdout=total("-0.00")),
    Case("an exact tie rounds to the even cent", stdin=b"10.125\n",
         stdout=total("10.12")),
    Case("the rounding uses the value the double really holds",
         stdin=b"2.675\n", stdout=total("2.67")),
    Case("input that ends early leaves the rest at zero",
         stdin=b"100 200.5", stdout=total("300.50")),
    Case("a figure that is not a number stops all reading",
         stdin=b"100 abc 5 5 5\n", stdout=total("100.00")),
    Case("text right after a number stops reading at the next figure",
         stdin=b"100$ 5\n", stdout=total("100.00")),
    Case("totals too large for a double", stdin=b"1e308 1e308\n",
         stdout=total("inf")),
    Case("totals too large and negative", stdin=b"-1e308 -1e308\n",
         stdout=total("-inf")),
]
