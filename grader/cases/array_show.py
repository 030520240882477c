"""array_show: two arrays of different lengths, one per line."""

from case import Case

# The program's folder, and its place in the order of the collection.
FOLDER = "array_passing/array_show"
PLACE = 5

CASES = [
    Case("both arrays", stdout="5 10 15 20 25 30 35 40 \n2 4 6 8 10 \n"),
]
