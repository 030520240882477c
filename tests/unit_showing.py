#!/usr/bin/env python3
"""Unit tests of grader/showing.py: how bytes are spelled for a reader,
where two outputs first differ, how a long output and a long line are cut
around that place, and how a word of a rerun command is quoted.

Run from anywhere: python3 tests/unit_showing.py
"""

import os
import shutil
import subprocess
import sys

import units
from units import same

import showing  # noqa: E402 (made importable by units)

# (bytes, as spell() shows them, as plain() shows them).
SPELLED = [
    (b"a b\tc\r\n", "a\u00b7b\\tc\\r\\n", "a b\\tc"),
    (b"  \n", "\u00b7\u00b7\\n", "  "),
    # UTF-8 letters stay letters; a byte that is no UTF-8 is its code, and
    # so is each byte of a character cut short.
    ("\u00e9t\u00e9 \u00fcber".encode(), "\u00e9t\u00e9\u00b7\u00fcber",
     "\u00e9t\u00e9 \u00fcber"),
    (b"\xff\xfeA", "\\xff\\xfeA", "\\xff\\xfeA"),
    (b"caf\xc3", "caf\\xc3", "caf\\xc3"),
    (b"\xe2\x82", "\\xe2\\x82", "\\xe2\\x82"),
    # Control bytes: an escape sequence cannot colour or move anything.
    (b"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\x1b[31mred\\x1b[0m"),
    (b"\x00\x07\x08\x7f", "\\x00\\x07\\x08\\x7f", "\\x00\\x07\\x08\\x7f"),
    # Characters that show as nothing, or as a blank that is not one, or
    # that turn the text around.
    ("1\u00a02".encode(), "1\\u00a02", "1\\u00a02"),
    ("a\u200bb\ufeff".encode(), "a\\u200bb\\ufeff", "a\\u200bb\\ufeff"),
    ("x\u202ey".encode(), "x\\u202ey", "x\\u202ey"),
    ("one\u2028two".encode(), "one\\u2028two", "one\\u2028two"),
    (b"", "", ""),
]

# (expected lines, actual lines, (line, column) of the first difference,
# both from 0).
FIRST_DIFFERENCES = [
    ([b"a\n", b"bc\n"], [b"a\n", b"bd\n"], (1, 1)),
    ([b"abc\n"], [b"xbc\n"], (0, 0)),
    # One line a start of the other: the column where the shorter ends.
    ([b"abc\n"], [b"ab\n"], (0, 2)),
    ([b"abc"], [b"abc\n"], (0, 3)),
    # One output a start of the other: the line after the shorter's last.
    ([b"a\n"], [b"a\n", b"b\n"], (1, 0)),
    ([b"a\n", b"b\n"], [b"a\n"], (1, 0)),
    ([], [b"x\n"], (0, 0)),
]

SMALL = ("standard output differs at line 2, column 4, marked >; blanks "
         "shown as \u00b7:\n"
         "  expected, 9 bytes:\n"
         "      | one\\n\n"
         "    > | two\u00b7\\n\n"
         "  actual, 10 bytes:\n"
         "      | one\\n\n"
         "    > | two\\t\\r\\n\n")

# (expected, actual, the whole description).
DIFFERENCES = [
    (b"one\ntwo \n", b"one\ntwo\t\r\n", SMALL),
    (b"a\nb\n", b"a\nb",
     "standard output differs at line 2, column 2, marked >; blanks shown "
     "as \u00b7:\n"
     "  expected, 4 bytes:\n      | a\\n\n    > | b\\n\n"
     "  actual, 3 bytes:\n      | a\\n\n    > | b(no line break at the "
     "end)\n"),
    (b"a\n", b"",
     "standard output differs at line 1, marked >; blanks shown as "
     "\u00b7:\n"
     "  expected, 2 bytes:\n    > | a\\n\n"
     "  actual, 0 bytes:\n    > | (nothing)\n"),
    (b"a\n", b"a\nb\n",
     "standard output differs at line 2, marked >; blanks shown as "
     "\u00b7:\n"
     "  expected, 2 bytes:\n      | a\\n\n    > | (nothing more)\n"
     "  actual, 4 bytes:\n      | a\\n\n    > | b\\n\n"),
]


def numbered(count, changed=None, to=b""):
    """Lines "0\\n" to "count-1\\n", line `changed` replaced by `to`."""
    return b"".join(to if i == changed else b"%d\n" % i
                    for i in range(count))


def spelling(data, want, plain_want):
    return (same("spell(%r)" % data, showing.spell(data), want)
            + same("plain(%r)" % data, showing.plain(data), plain_want))


def first_difference(wanted, got, want):
    return same("first_difference(%r, %r)" % (wanted, got),
                showing.first_difference(wanted, got), want)


def described(expected, actual, want):
    return same("difference(%r, %r)" % (expected, actual),
                showing.difference("standard output", expected, actual),
                want)


def no_difference():
    return (same("the same bytes", showing.difference(
        "standard output", b"a\nb\n", b"a\nb\n"), None)
            + same("nothing and nothing", showing.difference(
                "standard error", b"", b""), None))


def long_output():
    """A hundred lines that differ at line 51: the lines shown start a few
    before it, and what is left out either side is counted."""
    expected = numbered(100)
    actual = numbered(100, 50, b"fifty\n")
    text = showing.difference("standard output", expected, actual)
    lines = text.splitlines()
    problems = []
    problems += same("the first line", lines[0],
                     "standard output differs at line 51, marked >; blanks "
                     "shown as \u00b7:")
    problems += same("the expected, cut", lines[1:4],
                     ["  expected, 290 bytes:",
                      # Lines 0 to 9 of two bytes, 10 to 43 of three.
                      "      (44 lines, 122 bytes left out)",
                      "      | 44\\n"])
    problems += same("the marked lines", [l for l in lines if "> |" in l],
                     ["    > | 50\\n", "    > | fifty\\n"])
    problems += same("what is left out after", [
        l for l in lines if "more lines" in l],
        ["      (32 more lines, 96 bytes left out)"] * 2)
    shown = [l for l in lines if "| " in l]
    problems += same("lines shown of each", len(shown), 2 * 24)
    return problems


def long_output_ends_early():
    """An actual output that stops long before the expected one: its last
    lines are shown, then that nothing more came."""
    text = showing.difference("standard output", numbered(100), numbered(30))
    actual = text.split("  actual, ")[1].splitlines()
    return (same("actual's head", actual[:3],
                 ["80 bytes:", "      (6 lines, 12 bytes left out)",
                  "      | 6\\n"])
            + same("actual's end", actual[-2:],
                   ["      | 29\\n", "    > | (nothing more)"]))


def output_stopped_at_the_cap():
    text = showing.difference("standard output", b"a\n", b"a\n" * 50,
                              cut=True)
    return same("the actual's size", text.splitlines()[4],
                "  actual, more than 99 bytes, stopped there:")


def cut_lines():
    """A line up to 260 bytes is shown whole; a longer one is cut to 200
    bytes from 60 before the column, what is left out counted at each
    end."""
    digits = b"0123456789" * 30
    return (same("260 bytes", showing.cut_line(b"a" * 260, 0), "a" * 260)
            + same("261 bytes", showing.cut_line(b"a" * 261, 0),
                   "a" * 200 + "(61 bytes left out)")
            + same("300 bytes at column 100",
                   showing.cut_line(digits, 100),
                   "(40 bytes left out)" + digits[40:240].decode()
                   + "(60 bytes left out)")
            + same("300 bytes near the end",
                   showing.cut_line(b"b" * 300, 290),
                   "(230 bytes left out)" + "b" * 70)
            + same("blanks spelled in a cut line",
                   showing.cut_line(b" " * 300, 0),
                   "\u00b7" * 200 + "(100 bytes left out)"))


def cut_lines_stand_aligned():
    """The expected and the actual line, cut at the same column, still
    differ at the same place in the text, so one stands above the other."""
    expected = b"x" * 150 + b"A" + b"x" * 200
    actual = b"x" * 150 + b"B" + b"x" * 120
    a, b = showing.cut_line(expected, 150), showing.cut_line(actual, 150)
    at = next(i for i, (p, q) in enumerate(zip(a, b)) if p != q)
    return (same("where the cut lines differ", at,
                 len("(90 bytes left out)") + 60)
            + same("the difference's words", showing.difference(
                "standard output", expected + b"\n",
                actual + b"\n").splitlines()[0],
                "standard output differs at line 1, column 151, marked >; "
                "blanks shown as \u00b7:"))


def long_line_says_its_column():
    """In a long line the column is said even when it is the first."""
    first = showing.difference("standard output", b"x" * 300 + b"\n",
                               b"y" + b"x" * 299 + b"\n").splitlines()[0]
    return same("the first line", first,
                "standard output differs at line 1, column 1, marked >; "
                "blanks shown as \u00b7:")


# Words of a rerun command: each must come back from a shell as it was.
WORDS = ["grader/check", "a b.cpp", "it's", "", "$HOME", "x\ny", "tab\there",
         "\u00e9l\u00e8ve.cpp", "\x1b[2J", os.fsdecode(b"bad\xff.cpp"),
         "back\\slash\x01'", "C:\\new\\table\n"]


def quoted_words_run_as_printed():
    bash = shutil.which("bash")
    if bash is None:
        return ["no bash to run the quoted words"]
    script = "printf '%s\\0' " + " ".join(showing.quote(w) for w in WORDS)
    done = subprocess.run([bash, "-c", script], stdout=subprocess.PIPE,
                          timeout=20)
    back = [os.fsdecode(w) for w in done.stdout.split(b"\0")[:-1]]
    return same("the words bash was given", back, WORDS)


def quoted_words_read_plainly():
    """A word that shows as it is is quoted as a POSIX shell would, a
    plain one not at all; a byte that would not show is spelled."""
    return (same("plain", showing.quote("grader/check"), "grader/check")
            + same("a blank", showing.quote("a b.cpp"), "'a b.cpp'")
            + same("a line break", showing.quote("x\ny"), "$'x\\x0ay'")
            + same("an escape", showing.quote("\x1b[2J"), "$'\\x1b[2J'"))


def names_cannot_break_a_line():
    return (same("a name with a line break and an escape",
                 showing.name("Lab\n7\x1b.cpp"), "Lab\\n7\\x1b.cpp")
            + same("a name that is not UTF-8",
                   showing.name(os.fsdecode(b"caf\xe9.cpp")),
                   "caf\\xe9.cpp")
            + same("blanks and letters as they are",
                   showing.name("\u00c9l\u00e8ve 1.cpp"),
                   "\u00c9l\u00e8ve 1.cpp"))


CASES = (
    [("spelled: %r" % data, lambda c=(data, s, p): spelling(*c))
     for data, s, p in SPELLED]
    + [("first difference of %r and %r" % (w, g),
        lambda c=(w, g, want): first_difference(*c))
       for w, g, want in FIRST_DIFFERENCES]
    + [("described: %r against %r" % (e, a),
        lambda c=(e, a, want): described(*c))
       for e, a, want in DIFFERENCES]
    + [("the same output has no difference", no_difference),
       ("a long output is cut around its first difference", long_output),
       ("a long output that ends early shows its end", long_output_ends_early),
       ("an output stopped at the cap says so", output_stopped_at_the_cap),
       ("a long line is cut around the column", cut_lines),
       ("cut lines stand one above the other", cut_lines_stand_aligned),
       ("a long line says its column", long_line_says_its_column),
       ("quoted words run as printed", quoted_words_run_as_printed),
       ("quoted words read plainly", quoted_words_read_plainly),
       ("names cannot break a line", names_cannot_break_a_line)])

if __name__ == "__main__":
    sys.exit(units.run(CASES))
