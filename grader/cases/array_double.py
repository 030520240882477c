"""array_double: one array before and after doubling it in place."""

from case import Case

# The program's folder, and its place in the order of the collection.
FOLDER = "array_passing/array_double"
PLACE = 6
# Words of its own that its source holds, to tell it by.
SAYS = "After calling doubleArray"

CASES = [
    Case("before and after",
         stdout="The arrays values are:\n"
                "1 2 3 4 5 6 7 \n"
                "After calling doubleArray the values are:\n"
                "2 4 6 8 10 12 14 \n"),
]
