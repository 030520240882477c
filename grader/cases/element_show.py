"""element_show: eight values on one line and no line break at all."""

from case import Case

# The program's folder, and its place in the order of the collection.
FOLDER = "array_passing/element_show"
PLACE = 4

CASES = [
    Case("the eight values", stdout="5 10 15 20 25 30 35 40 "),
]
