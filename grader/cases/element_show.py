"""element_show: eight values on one line and no line break at all."""

from case import Case

CASES = [
    Case("the eight values", stdout="5 10 15 20 25 30 35 40 "),
]
