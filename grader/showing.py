"""Shows bytes and their differences so that a person can read them.

Blanks, tabs, CRs and line ends are spelled out.  A long output is cut to
the lines around the first difference, and a long line to the part around
the column where it first differs, each time saying how much was left out.
"""

import itertools
import os
import re
import shlex
import unicodedata

# At most this many lines of one output are shown, around the first
# difference, and at most this many characters of one line.
SHOWN_LINES = 24
LINES_BEFORE = 6
SHOWN_COLUMNS = 200
COLUMNS_BEFORE = 60
# A line is cut only when that leaves out more than a few words.
LONG_LINE = 260


def split_lines(data, limit=None):
    """Cuts bytes after each newline; a last unfinished line is kept.  With
    a limit, only that many first lines: a flood of short lines up to the
    output cap would make a million objects."""
    pieces = re.finditer(rb"[^\n]*\n|[^\n]+$", data)
    return [m.group() for m in itertools.islice(pieces, limit)]


def count_lines(data):
    """How many lines split_lines cuts, without cutting them."""
    return data.count(b"\n") + (bool(data) and not data.endswith(b"\n"))


def spell(line, blank="\u00b7"):
    """A line as text: blanks as ·, tabs, CRs and line ends spelled out,
    UTF-8 letters as they are, and any other byte or invisible character as
    its code."""
    out = []
    for ch in line.decode("utf-8", "surrogateescape"):
        if ch == " ":
            out.append(blank)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif "\udc80" <= ch <= "\udcff":
            # A byte that is not part of any UTF-8 character.
            out.append("\\x%02x" % (ord(ch) - 0xdc00))
        elif ch < " " or ch == "\x7f":
            out.append("\\x%02x" % ord(ch))
        elif ch > "\x7f" and unicodedata.category(ch)[0] in "CZ":
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def plain(line):
    """A line of a tool's report, or of a name, as text: as spell() shows
    it but with its blanks as they are, so that every escape sequence and
    control byte is spelled out."""
    return spell(line.rstrip(b"\r\n"), blank=" ")


def cut_line(line, column):
    """A line's bytes cut to the part around `column` (from 0), with what
    was left out said at either end."""
    if len(line) <= LONG_LINE:
        return spell(line)
    # The same start for the expected and the actual line, so that the
    # two cut lines still stand one above the other.
    start = max(0, column - COLUMNS_BEFORE)
    end = start + SHOWN_COLUMNS
    text = spell(line[start:end])
    if start:
        text = "(%d bytes left out)" % start + text
    if end < len(line):
        text += "(%d bytes left out)" % (len(line) - end)
    return text


def visible(data, mark=None, column=0):
    """Shows bytes line by line, with blanks, tabs, CRs and line ends
    spelled out; line number `mark` (from 0) is flagged with ">"."""
    count = count_lines(data)
    first = 0
    if count > SHOWN_LINES:
        focus = mark if mark is not None else 0
        first = max(0, min(focus - LINES_BEFORE, count - SHOWN_LINES))
    last = min(count, first + SHOWN_LINES)
    lines = split_lines(data, last)
    shown = []
    for number in range(first, last):
        shown.append(cut_line(lines[number],
                              column if number == mark else 0))
    if not data:
        shown.append("(nothing)")
    elif not data.endswith(b"\n") and last == count:
        shown[-1] += "(no line break at the end)"
    if mark is not None and mark >= count and data:
        shown.append("(nothing more)")
    out = []
    if first:
        out.append("      (%d lines, %d bytes left out)\n"
                   % (first, sum(map(len, lines[:first]))))
    for offset, line in enumerate(shown):
        flag = ">" if first + offset == mark else " "
        out.append("    %s | %s\n" % (flag, line))
    if last < count:
        out.append("      (%d more lines, %d bytes left out)\n"
                   % (count - last, len(data) - sum(map(len, lines))))
    return "".join(out)


def first_difference(wanted, got):
    """The line (from 0) and the column (from 0) where two outputs first
    differ."""
    for number, (a, b) in enumerate(zip(wanted, got)):
        if a != b:
            column = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y),
                          min(len(a), len(b)))
            return number, column
    return min(len(wanted), len(got)), 0


def difference(what, expected, actual, cut=False):
    """Describes how actual differs from expected, or returns None.  With
    cut, actual was stopped at the output cap and only its start is shown."""
    if expected == actual:
        return None
    # Past the expected lines, one more of the actual ones tells enough.
    wanted = split_lines(expected)
    got = split_lines(actual, len(wanted) + 1)
    line, column = first_difference(wanted, got)
    where = "line %d" % (line + 1)
    if column or max(len(wanted[line]) if line < len(wanted) else 0,
                     len(got[line]) if line < len(got) else 0) \
            > LONG_LINE:
        where += ", column %d" % (column + 1)
    size = "%d bytes" % len(actual)
    if cut:
        size = "more than %d bytes, stopped there" % (len(actual) - 1)
    return ("%s differs at %s, marked >; blanks shown as \u00b7:\n"
            "  expected, %d bytes:\n%s  actual, %s:\n%s"
            % (what, where, len(expected), visible(expected, line, column),
               size, visible(actual, line, column)))


def name(text):
    """A file's name or path as text, every byte of it that is not a
    printable letter spelled out, so that no name can break a line of the
    report, move the cursor or fail to encode."""
    return spell(os.fsencode(text), blank=" ")


def quote(word):
    """A word of a shell command, quoted so that it runs as printed: as a
    POSIX shell quotes it, or, when it holds a byte that would not show
    (a line break, an escape, a byte that is not UTF-8), in bash's $'...'
    with that byte spelled out."""
    if name(word) == word:
        return shlex.quote(word)
    out = []
    for byte in os.fsencode(word):
        ch = chr(byte)
        if ch in "\\'":
            out.append("\\" + ch)
        elif " " <= ch < "\x7f":
            out.append(ch)
        else:
            out.append("\\x%02x" % byte)
    return "$'%s'" % "".join(out)
