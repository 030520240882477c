"""array_show: two arrays of different lengths, one per line."""

from case import Case

CASES = [
    Case("both arrays", stdout="5 10 15 20 25 30 35 40 \n2 4 6 8 10 \n"),
]
