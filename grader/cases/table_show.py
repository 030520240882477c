"""table_show: two tables in fields four wide, each followed by a blank."""

from case import Case

# The program's folder, and its place in the order of the collection.
FOLDER = "tables/table_show"
PLACE = 9
# Words of its own that its source holds, to tell it by.
SAYS = "The contents of table"

CASES = [
    Case("both tables",
         stdout=" The contents of table1 are:\n"
                "   1    2    3    4 \n"
                "   5    6    7    8 \n"
                "   9   10   11   12 \n"
                "The contents of table2 are:\n"
                "  10   20   30   40 \n"
                "  50   60   70   80 \n"
                "  90  100  110  120 \n"
                " 130  140  150  160 \n"),
]
