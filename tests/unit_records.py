"""Checks what reads a check's record, with no program run: which failures
are one way of failing and how that way is said, the hints a record
gives, and the counts of a report, which must add up to its summary's."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import hints  # noqa: E402
import reports  # noqa: E402
from grading import KEYBOARD_CHECK, Check, ProgramResult  # noqa: E402
from records import (CASE, PROMPT, RANDOM, SANITIZER, STDERR,  # noqa: E402
                     STDOUT, WHILE_TYPING, Difference, Ended, Failure,
                     Given, NearMiss, Prompted, Tool, fault_key, unkept, Seen)
from showing import fault_words  # noqa: E402


def out(line, column=0, what=STDOUT, expected=b"a\n", actual=b"b\n"):
    return Difference(what, expected, actual, line, column)


def failed(*differences, **found):
    return Failure(Given(b"1\n"), differences=differences, **found)


def typed(difference):
    return Failure(Prompted(True, b"1\n"), differences=(difference,))


SANITIZED = Tool(SANITIZER, b"ERROR: AddressSanitizer: one\n")

# (what, one failure, another, whether they failed the same way)
SAME_WAY = [
    ("one line, other columns", failed(out(2, 0)), failed(out(2, 7)), True),
    ("one line, and a crash", failed(out(2)),
     failed(out(2), ended=Ended(-11, 0)), False),
    ("other lines", failed(out(2)), failed(out(3)), False),
    ("other outputs at one line", failed(out(1, expected=b"x\n")),
     failed(out(1, actual=b"y\n")), True),
    ("near misses in other ways",
     failed(out(0), forgiven=NearMiss("blanks", 0.5)),
     failed(out(0), forgiven=NearMiss("the case of its letters", 0.5)),
     False),
    ("one sanitizer, other reports", failed(out(0), tool=SANITIZED),
     failed(out(4), tool=Tool(SANITIZER, b"other\n")), True),
    ("a prompt check's failures, wherever they differ",
     typed(out(0, what=WHILE_TYPING)), typed(out(3, what=WHILE_TYPING)),
     True),
]

# (failure, the way it failed in words)
WORDS = [
    (failed(out(2, 4)), "standard output differs at line 3"),
    (failed(out(2), ended=Ended(-11, 0)),
     "standard output differs at line 3; ended by signal 11 (SIGSEGV), "
     "expected exit status 0"),
    (failed(ended=Ended(3, 0)), "exit status 3, expected exit status 0"),
    (failed(out(0, what=STDERR, expected=b"", actual=b"x")),
     "standard error differs at line 1"),
    (failed(Difference(STDERR, b"", b"x", should_be="empty")),
     "standard error should be empty; it was:"),
    (failed(out(1), forgiven=NearMiss("blanks", 0.5)),
     "a near miss: it differs only in blanks, so it counts half of a check "
     "(--exact counts it as failed)"),
    (failed(out(0), tool=SANITIZED),
     "the sanitizer found a fault in the program; its report, first lines:"),
]

DEBUG = hints.DEBUG_LINES
CRLF = hints.IN_OUTPUT[0][1]
BOM = hints.IN_OUTPUT[1][1]
# (what, failures as (failure, a tool reported), made for Windows, hints)
HINTS = [
    ("writes to standard error where nothing is due",
     [(failed(out(0, what=STDERR, expected=b"", actual=b"x\n")), False)],
     False, [DEBUG]),
    ("standard error otherwise than due",
     [(failed(out(0, what=STDERR, expected=b"a\n", actual=b"x\n")), False)],
     False, []),
    ("ends with status 1", [(failed(ended=Ended(1, 0)), False)], False,
     [hints.NOT_ZERO]),
    ("ended by a signal", [(failed(ended=Ended(-6, 0)), False)], False, []),
    ("a tool's status is not the program's",
     [(failed(ended=Ended(1, 0), tool=SANITIZED), True)], False, []),
    ("prints CR LF", [(failed(out(0, actual=b"a\r\n")), False)], False,
     [CRLF]),
    ("prints CR LF, built for Windows",
     [(failed(out(0, actual=b"a\r\n")), False)], True, []),
    ("prints a byte-order mark",
     [(failed(out(0, actual="\ufeffa\n".encode())), False)], True, [BOM]),
    ("a report not kept says nothing", [(unkept(), False)], False, []),
]


def failing(failure, looks_like=(), kind=CASE, name="one"):
    """A failed drop_lowest whose one check failed so."""
    result = ProgramResult("drop_lowest", status="failed",
                           looks_like=list(looks_like))
    failure.rerun = "check --case %s" % name
    result.checks.append(Check(name, kind, failure))
    return result


def check_causes():
    """A class's causes: one for the students whose programs failed the
    same way, whatever the column, one for each known mistake."""
    students = [("ann", [failing(failed(out(2, 0)))]),
                ("ben", [failing(failed(out(3)))]),
                ("cleo", [failing(failed(out(2, 9)))]),
                ("dan", [failing(failed(out(2)), ["the lowest is kept"])]),
                # Only a prompt check failed, each on the student's own
                # words typed.
                ("eve", [failing(typed(out(0, what=WHILE_TYPING)),
                                 kind=PROMPT, name=KEYBOARD_CHECK)]),
                ("fay", [failing(typed(out(3, what=WHILE_TYPING)),
                                 kind=PROMPT, name=KEYBOARD_CHECK)])]
    said = [(reports.cause_words(key), names)
            for key, names in reports.causes(students, "drop_lowest")]
    wanted = [("standard output differs at line 3", ["ann", "cleo"]),
              ('its check "%s" failed' % KEYBOARD_CHECK, ["eve", "fay"]),
              ("standard output differs at line 4", ["ben"]),
              ("looks like: the lowest is kept", ["dan"])]
    return [] if said == wanted else ["causes %r, not %r" % (said, wanted)]


def check_same_way(first, second, same):
    keys = [fault_key(Check("x", CASE, failure)) for failure in (first,
                                                                 second)]
    if (keys[0] == keys[1]) != same:
        return ["grouped %s: %r and %r" % ("apart" if same else "together",
                                           keys[0], keys[1])]
    return []


def check_words(failure, words):
    said = fault_words(fault_key(Check("x", CASE, failure)))
    return [] if said == words else ["said %r, not %r" % (said, words)]


def check_hints(found, crlf, wanted):
    result = ProgramResult("drop_lowest", status="failed")
    for number, (failure, tool) in enumerate(found):
        check = Check("case %d" % number, CASE, failure)
        check.seen = Seen(b"", 1, tool)
        result.checks.append(check)
    said = hints.hints(result, crlf)
    wanted = ["hint: " + hint for hint in wanted]
    return [] if said == wanted else ["hints %r, not %r" % (said, wanted)]


# The words a report counts checks in, one and more.
KINDS = {"case": CASE, "cases": CASE, "prompt check": PROMPT,
         "prompt checks": PROMPT, "random input": RANDOM,
         "random inputs": RANDOM}


def counted(words):
    """{kind: count} from "3 cases, 1 prompt check and 5 random inputs"."""
    found = {}
    for part in re.split(r", | and ", words):
        number, what = part.split(" ", 1)
        found[KINDS[what]] = found.get(KINDS[what], 0) + int(number)
    return found


def mixed_result():
    """A program whose failures mix every kind of check: two ways among
    the random inputs, some of whose reports were not kept."""
    result = ProgramResult("drop_lowest", status="failed")
    ways = ([(CASE, out(0))] * 4 + [(CASE, None)] * 2 + [(PROMPT, None)]
            + [(PROMPT, out(0, what=WHILE_TYPING))]
            + [(RANDOM, out(0))] * 6 + [(RANDOM, out(5))] * 4
            + [(RANDOM, "unkept")] * 5 + [(RANDOM, None)] * 3)
    for number, (kind, way) in enumerate(ways):
        failure = None
        if way == "unkept":
            failure = unkept()
        elif way is not None:
            failure = (typed(way) if kind == PROMPT else failed(way))
            failure.rerun = "check --case %d" % number
        result.checks.append(Check("%s %d" % (kind, number), kind, failure))
    return result


def check_counts(shown_random):
    """The failures a report counts, way by way, add up to those its
    summary line counts, kind by kind."""
    result = mixed_result()
    summary = reports.summary_line(result)
    due = {}
    for number, words in re.findall(r"(\d+) of \d+ ([a-z ]+?) failed",
                                    summary):
        due[KINDS[words]] = int(number)
    report = reports.program_report(result, shown_random)
    kinds = {c.name: c.kind for c in result.checks}
    shown = {}
    for block in re.split(r"^FAIL ", report, flags=re.M)[1:]:
        name = block.split("\n", 1)[0]
        many = re.search(r"\(the first of (.*?) that failed the same way",
                         block)
        ones = counted(many.group(1)) if many else {kinds[name]: 1}
        for kind, count in ones.items():
            shown[kind] = shown.get(kind, 0) + count
    for line in re.findall(r"^\((\d+) more random inputs failed", report,
                           re.M):
        shown[RANDOM] = shown.get(RANDOM, 0) + int(line)
    if shown != due:
        return ["the summary counts %r failed, the report %r:\n%s%s"
                % (due, shown, report, summary)]
    return []


def main():
    results = []
    for what, first, second, same in SAME_WAY:
        results.append(("%s: %s" % (what, "one way" if same else "two"),
                        check_same_way(first, second, same)))
    for failure, words in WORDS:
        results.append(("said as %r" % words, check_words(failure, words)))
    results.append(("a class's causes", check_causes()))
    for what, found, crlf, wanted in HINTS:
        results.append(("hints: " + what, check_hints(found, crlf, wanted)))
    for shown_random in (3, 1):
        results.append(("the counts add up, %d random way%s shown"
                        % (shown_random, "" if shown_random == 1 else "s"),
                        check_counts(shown_random)))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
