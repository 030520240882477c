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

import interfaces
import records
from limits import LIMITS, MIB, PLACE_WORDS
import running
from case import CLOSED, DIRECTORY, Fifo, as_bytes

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


def differ(what, expected, actual, cut=False):
    """Where actual first differs from expected, as a Difference, or None.
    With cut, actual was stopped at the output cap."""
    if expected == actual:
        return None
    # Past the expected lines, one more of the actual ones tells enough.
    wanted = split_lines(expected)
    got = split_lines(actual, len(wanted) + 1)
    line, column = first_difference(wanted, got)
    return records.Difference(what, expected, actual, line, column, cut)


def difference(what, expected, actual, cut=False):
    """Describes how actual differs from expected, or returns None.  With
    cut, actual was stopped at the output cap and only its start is shown."""
    found = differ(what, expected, actual, cut)
    return difference_words(found) if found is not None else None


def difference_words(found):
    """A Difference in words, both outputs shown around it."""
    expected, actual = found.expected, found.actual
    if found.should_be:
        return ("%s should be %s; it was:\n%s"
                % (found.what, found.should_be, visible(actual)))
    line, column = found.line, found.column
    wanted = split_lines(expected, line + 1)
    got = split_lines(actual, line + 1)
    where = "line %d" % (line + 1)
    if column or max(len(wanted[line]) if line < len(wanted) else 0,
                     len(got[line]) if line < len(got) else 0) \
            > LONG_LINE:
        where += ", column %d" % (column + 1)
    size = "%d bytes" % len(actual)
    if found.cut:
        size = "more than %d bytes, stopped there" % (len(actual) - 1)
    return ("%s differs at %s, marked >; blanks shown as \u00b7:\n"
            "  expected, %d bytes:\n%s  actual, %s:\n%s"
            % (found.what, where, len(expected),
               visible(expected, line, column), size,
               visible(actual, line, column)))


def share_words(share):
    """0.5 as "half", else as a percentage."""
    return "half" if share == 0.5 else "%g%%" % (share * 100)


def listed(words):
    """Words as a list in a sentence: "a, b and c"."""
    words = list(words)
    return ", ".join(words[:-1]) + " and " + words[-1] if len(words) > 1 \
        else "".join(words)


def describe_input(stdin, files):
    """Shows what a run was given: standard input and each file made."""
    if stdin is DIRECTORY:
        text = "standard input: a folder, which cannot be read\n"
    elif stdin is CLOSED:
        text = "standard input: closed\n"
    else:
        text = "standard input:\n" + visible(as_bytes(stdin))
    for name, content in files.items():
        if content is DIRECTORY:
            text += "%s: a folder, not a file\n" % name
        elif isinstance(content, Fifo):
            text += ("%s: a named pipe, which then gets:\n%s"
                     % (name, visible(content.data)))
        else:
            text += "%s:\n%s" % (name, visible(as_bytes(content)))
    return text


# A line of AddressSanitizer's reports that only misleads here: these
# programs unwind no stack of their own.
FALSE_POSITIVE_HINT = re.compile(rb"^HINT: this may be a false positive")


def tool_report(err, lines=30):
    """The first lines of a sanitizer's or valgrind's report, indented,
    every byte that is not plain text spelled out as the diff spells it:
    what the program wrote there cannot move or colour the teacher's
    terminal, nor pass for a line of the grader's."""
    text = [line for line in err.splitlines()
            if not FALSE_POSITIVE_HINT.match(line)]
    shown = ["    | " + plain(line) for line in text[:lines]]
    if len(text) > lines:
        shown.append("    (%d more lines left out)" % (len(text) - lines))
    return "\n".join(shown)


# How a report begins that holds a sanitizer's report.
TOOL_SAID = "the sanitizer found a fault in the program"
# What a random input's report says once its report is no longer kept.
NOT_KEPT = "(report not kept)"


def disk_size(size):
    """A limit's bytes as its words give them: "16 MiB", "1000 bytes"."""
    if size and size % MIB == 0:
        return "%d MiB" % (size // MIB)
    return "%d bytes" % (size or 0)


def limit_words(hit):
    """What a run that a limit on what it may use stopped did, or what
    befell its runner (a records.LimitHit of RESOURCE or LOST), as the
    words after "the program": "ran out of its 256 MiB of memory"."""
    if hit.hit == records.LOST:
        if hit.failed:
            return ("could not be followed to its end: the grader's runner "
                    "failed (%s)" % hit.failed)
        return ("stopped the grader's runner before it ended (did it kill "
                "its parent?)")
    words = PLACE_WORDS if hit.where else next(
        limit.words for limit in LIMITS if limit.name == hit.limit)
    return words.format(n=hit.value, size=disk_size(hit.value),
                        seconds=hit.value, place=hit.where)


def stopped_words(outcome):
    """Why a run was stopped by a limit on what it may use, or by the loss
    of its runner, in limit_words' words; "" where it was not."""
    hit = records.resource_hit(outcome)
    return limit_words(hit) if hit is not None else ""


def first_line(found):
    """The first line of what one finding of a failure says, as
    fault_words uses it."""
    if isinstance(found, records.NearMiss):
        return ("a near miss: it differs only in %s, so it counts %s of a "
                "check (--exact counts it as failed)"
                % (found.ways, share_words(found.share)))
    if isinstance(found, records.PromptSlip):
        return ("a prompt slip: it differs only in the words of its "
                "prompts, so it counts %s of a check"
                % share_words(found.share))
    if isinstance(found, records.LimitHit):
        if found.hit == records.TIMEOUT:
            return ("no exit within %g s: stopped (does it wait for input "
                    "that never comes, or loop forever?)" % found.seconds)
        if found.hit == records.OUTPUT_CAP:
            return ("output too large: %s passed %d bytes, so the run was "
                    "stopped (a loop that never ends?)"
                    % (found.stream, found.cap))
        return "stopped: the program %s" % limit_words(found)
    if isinstance(found, records.Ended):
        return "%s, expected %s" % (
            running.describe_status(found.status),
            running.describe_status(found.expected))
    return None


def tool_words(tool):
    who = (TOOL_SAID if tool.tool == records.SANITIZER
           else "valgrind's memcheck found a memory error in the program "
           "(so it ended with status %d)" % tool.status)
    return "%s; its report, first lines:" % who


def rerun_words(where):
    return "to run this check again%s:" % (
        ", in a folder where %s is unpacked" % where if where else "")


def quoted_output(data):
    """Bytes a program printed, quoted as a report's words quote a prompt,
    every byte that would not show spelled out."""
    return "'%s'" % spell(data, blank=" ")


def prompted_words(given):
    """What a prompt check gave, as the head of its report."""
    if not given.keyboard:
        return ("standard input: open, and nothing typed yet; the prompt "
                "must show before the program waits (a prompt left in the "
                "buffer?)\n")
    text = ("standard input, typed one line at a time, each after its "
            "prompt:\n" + visible(given.typed))
    if given.then:
        if given.last is not None:
            said = "after typing %s, the program %s before asking %r" % (
                given.last.decode("latin-1"), given.then, given.prompt)
        else:
            said = "with nothing typed, the program %s before asking %r" \
                % (given.then, given.prompt)
        text += said + "\n"
    if given.early:
        when = ("after typing %s" % given.last.decode("latin-1")
                if given.last is not None else "with nothing typed")
        text += ("%s, the program printed %s as well before it waited for "
                 "the value: a prompt before its turn (are two values read "
                 "in one statement?)\n"
                 % (when, quoted_output(given.early)))
    return text


def problems(failure, rerun=True):
    """What a failed check found, in words: one text for each finding, in
    the order a report tells them; with `rerun`, ending with the command
    that makes it again."""
    if failure is None:
        return []
    if not failure.kept:
        return [NOT_KEPT]
    out = []
    if failure.forgiven is not None:
        out.append(first_line(failure.forgiven))
    given = failure.given
    if isinstance(given, records.Given):
        out.append(describe_input(given.stdin, given.files))
    if failure.not_started:
        out.append("the program could not be started: %s"
                   % failure.not_started)
    if failure.called is not None:
        if failure.called.given and \
                failure.called.found != records.NOT_FOUND:
            out.append("given " + ", ".join(failure.called.given))
        out.append(called_words(failure.called))
    out += [first_line(limit) for limit in failure.limits]
    if failure.tool is not None:
        out.append("%s\n%s" % (tool_words(failure.tool),
                               tool_report(failure.tool.report)))
    shown = [difference_words(d) for d in failure.differences]
    if isinstance(given, records.Prompted):
        out += [prompted_words(given) + text for text in shown]
    else:
        out += shown
    if failure.ended is not None:
        out.append(first_line(failure.ended))
    if rerun and failure.rerun:
        out.append(rerun_words(failure.rerun_where) + "\n  "
                   + failure.rerun)
    return out


# A routine check's way of failing, in words, for a routine.
CALLED_WAYS = {
    records.NOT_FOUND: "%s cannot be called",
    records.DID_NOT_RETURN: "a call of %s did not return",
    records.TOUCHED: "%s went past the elements it may use",
    records.CHANGED: "%s changed an array it may only read",
    records.PRINTED: "%s printed other text than its call is due",
    records.RETURNED: "%s returned another value than its call is due",
    records.LEFT: "%s left other values in its array than its call is due",
    records.READ: "%s read another number of values than it was given",
}


def element_name(routine, array, index):
    """An element as a learner writes it: pin1[3], table1[1][2]."""
    cols = interfaces.routine(routine).columns
    if cols:
        return "%s[%d][%d]" % (array, index // cols, index % cols)
    return "%s[%d]" % (array, index)


def called_words(called):
    """What one call of a routine did wrong, in a learner's words."""
    found, call = called.found, called.call
    if found == records.NOT_FOUND:
        return "%s cannot be called: %s" % (called.routine, called.why)
    if found == records.DID_NOT_RETURN:
        return "%s did not return" % call
    if found in (records.TOUCHED, records.CHANGED):
        element = element_name(called.routine, called.array,
                               called.index)
        why = called.why
        if called.index < 0:
            why = "%s lies before the array's first element" % element
        how = "changed" if found == records.CHANGED else called.actual
        return "%s %s %s, but %s" % (call, how, element, why)
    if found == records.PRINTED:
        return "%s printed %s, but %s: %s" % (
            call, quoted_output(called.actual), called.why,
            quoted_output(called.expected))
    if found == records.RETURNED:
        return "%s returned %s, but %s" % (call, called.actual, called.why)
    if found == records.LEFT:
        return "after %s, %s holds {%s}, but %s: {%s}" % (
            call, called.array, ", ".join(called.actual), called.why,
            ", ".join(called.expected))
    if found == records.READ:
        return "%s read %d value%s, but %s" % (
            call, called.actual, "" if called.actual == 1 else "s",
            called.why)
    return call


def fault_words(key):
    """A way of failing (records.fault_key) in words: the first line of its
    first finding, without a difference's column, and how the run ended
    where that is not its first finding."""
    said = []
    for found in key:
        if isinstance(found, tuple) and found[0] == records.PROMPT:
            said.append('its check "%s" failed' % found[1])
        elif isinstance(found, tuple) and found[0] == records.ROUTINE:
            said.append(CALLED_WAYS[found[2]] % found[1])
        elif isinstance(found, tuple) and found[0] == "rerun":
            said.append(rerun_words(found[1]))
        elif isinstance(found, tuple) and found[0] == "not started":
            said.append("the program could not be started: %s" % found[1])
        elif isinstance(found, tuple) and found[0] in (records.SANITIZER,
                                                        records.VALGRIND):
            said.append(tool_words(records.Tool(found[0], b"", found[1])))
        elif isinstance(found, tuple) and isinstance(found[1], str):
            said.append("%s should be %s; it was:" % found)
        elif isinstance(found, tuple):
            said.append("%s differs at line %d" % (found[0], found[1] + 1))
        else:
            said.append(first_line(found))
    return "; ".join(said)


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
