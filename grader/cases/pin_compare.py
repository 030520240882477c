"""pin_compare: the three verdicts."""

from case import Case

# The program's folder, and its place in the order of the collection.
FOLDER = "pin_check/pin_compare"
PLACE = 10
# Words of its own that its source holds, to tell it by.
SAYS = "report to be the same"

CASES = [
    Case("all three comparisons succeed",
         stdout="SUCCESS: pin1 and pin2 are different.\n"
                "SUCCESS: pin1 and pin3 are different.\n"
                "SUCCESS: pin1 and pin1 report to be the same.\n"),
]
