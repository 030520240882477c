"""drop_lowest: four scores; the lowest is dropped from the average."""

import errno

from case import Case

# The program's folder, and its place in the order of the collection.
FOLDER = "test_scores/drop_lowest"
PLACE = 7
# Words of its own that its source holds, to tell it by.
SAYS = "Enter test score number"

# What it prints; the model prints the same texts.
SCORE_PROMPT = "Enter test score number %d: "
AVERAGE = " The average with the lowest score dropped is %s.\n"

FIRST_PROMPT = SCORE_PROMPT % 1
# Each prompt alone, in the order of the reads it comes before.
EACH_PROMPT = [SCORE_PROMPT % number for number in range(1, 5)]
PROMPTS = "".join(SCORE_PROMPT % number for number in range(1, 5))


def average(text):
    """The whole output when the average prints as text."""
    return PROMPTS + AVERAGE % text


CASES = [
    Case("four scores on one line",
         stdin=b"70 71 72 74\n",
         stdout="Enter test score number 1: Enter test score number 2: "
                "Enter test score number 3: Enter test score number 4:  "
                "The average with the lowest score dropped is 72.3.\n"),
    Case("one score per line with CR LF", stdin=b"70\r\n71\r\n72\r\n74\r\n",
         stdout=average("72.3")),
    Case("only one of equal lowest scores is dropped",
         stdin=b"50 50 50 50", stdout=average("50.0")),
    Case("rounded only when printed", stdin=b"100 0 0 0\n",
         stdout=average("33.3")),
    Case("scores with decimals", stdin=b"88.5 92 75.5 100\n",
         stdout=average("93.5")),
    Case("the first score may be the lowest", stdin=b"60 70 80 90\n",
         stdout=average("80.0")),
    Case("a score that is not a number becomes zero and is dropped",
         stdin=b"70 71 72 x\n", stdout=average("71.0")),
    Case("an exponent without digits fails and stops reading",
         stdin=b"90 1e 80 70\n", stdout=average("30.0")),
    Case("input that ends early leaves the rest at zero",
         stdin=b"90 80", stdout=average("56.7")),
    Case("an exact tie rounds to the even digit", stdin=b"0.75 0 0 0\n",
         stdout=average("0.2")),
    Case("a negative average that rounds to zero keeps its sign",
         stdin=b"-0.1 0 0 -1\n", stdout=average("-0.0")),
    Case("a leading point, exponents and negative zero",
         stdin=b".5e2 1e2 +7.5E1 -0\n", stdout=average("75.0")),
    Case("a score too large for a double is the largest double",
         stdin=b"1e400 5 5 5\n",
         stdout=average(
             "59923104495410526931242990468434471693311377570012608978724592"
             "99348165609758825031554967265919573569877676213889762930364885"
             "18492839801342102191628905019402273029673335694612254246182819"
             "39237177254825243423356618523788986540947638273286944978825097"
             "573024722814788503568114237186566502697680960059301391499264.0"),
         lost_reason=errno.ERANGE,
         libcxx=dict(stdout=average("inf"))),
    Case("a total too large for a double", stdin=b"1e308 1e308 0 0\n",
         stdout=average("inf")),
    Case("letters right after a score are left for the next read",
         stdin=b"90abc 80 70 60\n", stdout=average("30.0"),
         # libc++ takes the letters a to f into the number, which fails.
         libcxx=dict(stdout=average("0.0"))),
    Case("a score too small to hold in full reads as zero",
         stdin=b"1e-400 90 80 70\n", stdout=average("80.0"),
         lost_reason=errno.ERANGE,
         # libc++ fails the read there.
         libcxx=dict(stdout=average("0.0"))),
    Case("inf is not a number", stdin=b"inf 90 80 70\n",
         stdout=average("0.0"), libcxx=dict(stdout=average("inf"))),
]
