"""Routine checks: each routine of a program called on its own, with calls
its whole program never makes (sizes of 0 and below, a count smaller than
the array, a difference at the first element, sums whose order shows,
values at the limits), and what it did compared with what its interface
says it must do.

The student's source is built a second time with its main renamed out of
the way and linked with the grader's driver (driver.cpp, built once and
kept in the grader's cache), which makes one call a run, in the sandbox
like every other run.  Each array the routine is handed ends against a
page it may not touch, so that a read or write past what it may use
stops the call and is named by element.  What a call must print, return
or leave in its arrays comes from the interface, worked out here, not from
the project's build.
"""

import hashlib
import os
import re
import subprocess
import threading
from dataclasses import dataclass

import running
import showing
from cache import cached
from finding import loose
from records import COLS, Called, Ended, Failure
import records

# What the driver writes between what the routine printed and its own
# findings.
MARK = b"\x1egrader-driver\x1e\n"
SCORE_PROMPT = "Enter test score number %d: "

# Each routine's declaration as the programs declare it, and what its
# arrays hold.
DECLARED = {
    "showValue": "void showValue(int num)",
    "showValues": "void showValues(int nums[], int size)",
    "doubleArray": "void doubleArray(int nums[], int size)",
    "getTestScores": "void getTestScores(double scores[], int size)",
    "getTotal": "double getTotal(const double scores[], int size)",
    "getLowest": "double getLowest(const double scores[], int size)",
    "showArray": "void showArray(const int array[][COLS], int rows)",
    "testPIN": "bool testPIN(const int custPIN[], const int databasePIN[], "
               "int size)",
}
REALS = ("getTestScores", "getTotal", "getLowest")


@dataclass(frozen=True)
class Call:
    """One call of a routine: its arrays as (name, values), where values
    is None for the array before it again (the same array as both
    arguments), the size or count it is given, what standard input holds,
    and why its result is what it is, in a learner's words."""

    routine: str
    arrays: tuple
    size: int
    why: str
    stdin: bytes = b""
    # For getTestScores: how many elements it is given to fill.
    fill: int = 0

    @property
    def name(self):
        """The call as a learner writes it; the check's name."""
        args = [name for name, _ in self.arrays] + [str(self.size)]
        return "%s(%s)" % (self.routine, ", ".join(args))


def pins(first, second, size, why):
    """A call of testPIN; the same name twice is the same array twice."""
    return Call("testPIN", ((first, PINS[first]), (
        second, None if second == first else PINS[second])), size, why)


PINS = {
    "pin1": (2, 4, 1, 8, 7, 9, 0),
    "pin2": (2, 4, 6, 8, 7, 9, 0),
    "pin3": (1, 2, 3, 4, 5, 6, 7),
    "pin4": (2, 4, 1, 8, 7, 9, 0),
    "pin5": (2, 4, 1, 8, 7, 9, 5),
}
EIGHT = (5, 10, 15, 20, 25, 30, 35, 40)
SEVEN = (1, 2, 3, 4, 5, 6, 7)
TABLE1 = (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)
TABLE2 = (10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150,
          160)

# Each program's routine checks, in order.
CALLS = {
    "element_show": [
        Call("showValue", (), 5, "it prints its value and one blank, and "
             "no line break"),
        Call("showValue", (), 0, "it prints its value and one blank"),
        Call("showValue", (), -2147483648, "the lowest int prints whole, "
             "then one blank"),
    ],
    "array_show": [
        Call("showValues", (("values", EIGHT),), 8, "each value is followed "
             "by one blank, the last one too, then a line break"),
        Call("showValues", (("values", EIGHT),), 3, "a count of 3 shows "
             "the first three values only"),
        Call("showValues", (("values", EIGHT),), 0, "a size of 0 prints "
             "only the line break"),
        Call("showValues", (("values", EIGHT),), -1, "a size of -1 prints "
             "only the line break"),
        Call("showValues", (("limits", (2147483647, -2147483648)),), 2,
             "the largest and lowest int print whole"),
    ],
    "array_double": [
        Call("doubleArray", (("values", SEVEN),), 7, "each element is "
             "doubled in place"),
        Call("doubleArray", (("values", SEVEN),), 3, "a size of 3 doubles "
             "the first three elements only"),
        Call("doubleArray", (("values", SEVEN),), 0, "a size of 0 changes "
             "nothing"),
        Call("doubleArray", (("values", SEVEN),), -3, "a size of -3 "
             "changes nothing"),
        Call("doubleArray", (("limits", (1073741823, -1073741824, -5)),), 3,
             "1073741823 and -1073741824 double exactly in an int"),
    ],
    "drop_lowest": [
        Call("getTestScores", (("scores", None),), 4, "it prompts for each "
             "of four scores and reads it, and leaves the rest for later "
             "reads", stdin=b"70 71 72 74\n99\n", fill=4),
        Call("getTestScores", (("scores", None),), 2, "a size of 2 reads "
             "two scores and leaves the rest for later reads",
             stdin=b"88.5 92\n75\n", fill=2),
        Call("getTestScores", (("scores", None),), 0, "a size of 0 prints "
             "nothing and reads nothing", stdin=b"5\n"),
        Call("getTestScores", (("scores", None),), -1, "a size of -1 prints "
             "nothing and reads nothing", stdin=b"5\n"),
        Call("getTotal", (("scores", (70.0, 71.0, 72.0, 74.0)),), 4,
             "70 + 71 + 72 + 74 is 287"),
        Call("getTotal", (("scores", (70.0, 71.0, 72.0, 74.0)),), 2,
             "a count of 2 adds the first two scores only: 70 + 71 is 141"),
        Call("getTotal", (("one", (-3.25,)),), 1, "the total of one score "
             "is that score"),
        Call("getTotal", (("scores", (70.0, 71.0, 72.0, 74.0)),), 0,
             "a count of 0 adds nothing: the total is 0"),
        Call("getTotal", (("scores", (70.0, 71.0, 72.0, 74.0)),), -2,
             "a count of -2 adds nothing: the total is 0"),
        Call("getTotal", (("ordered", (0.5, 1e16, -1e16)),), 3,
             "adding 0.5, then 1e16, then -1e16 to 0.0, in index order, "
             "gives 0 (0.5 is lost beside 1e16)"),
        Call("getLowest", (("rising", (60.0, 70.0, 80.0, 90.0)),), 4,
             "the lowest of 60, 70, 80 and 90 is the first"),
        Call("getLowest", (("falling", (90.0, 80.0, 70.0, 60.0)),), 4,
             "the lowest of 90, 80, 70 and 60 is the last"),
        Call("getLowest", (("high", (105.0, 101.5, 120.0)),), 3,
             "scores above 100 count as they are: the lowest is 101.5"),
        Call("getLowest", (("one", (42.0,)),), 1, "the lowest of one "
             "score is that score"),
        Call("getLowest", (("scores", (80.0, 90.0, 10.0, 20.0)),), 2,
             "a count of 2 looks at the first two scores only"),
    ],
    "table_show": [
        Call("showArray", (("table1", TABLE1),), 3, "each number is "
             "right-aligned in 4 characters and followed by one blank, "
             "four to a row"),
        Call("showArray", (("table2", TABLE2),), 1, "a count of 1 prints "
             "the first row only"),
        Call("showArray", (("table1", TABLE1),), 0, "a row count of 0 "
             "prints nothing"),
        Call("showArray", (("table1", TABLE1),), -1, "a row count of -1 "
             "prints nothing"),
        Call("showArray", (("wide", (12345, -123, 0, 7, -2147483648, 99999,
                                     1000, -1)),), 2,
             "a number wider than 4 characters prints whole, then one "
             "blank"),
    ],
    "pin_compare": [
        pins("pin1", "pin2", 7, "pin1 and pin2 differ in their third "
             "digit"),
        pins("pin1", "pin3", 7, "pin1 and pin3 differ in every digit"),
        pins("pin1", "pin5", 7, "pin1 and pin5 differ in their last "
             "digit"),
        pins("pin1", "pin1", 7, "it is handed the same array twice"),
        pins("pin1", "pin4", 7, "pin4 is another array with the same digits "
             "as pin1 (are the digits compared, or the arrays' "
             "addresses?)"),
        pins("pin1", "pin2", 2, "a count of 2 compares only the first two "
             "digits, which are equal"),
        pins("pin1", "pin3", 0, "a count of 0 compares nothing"),
        pins("pin1", "pin3", -1, "a count of -1 compares nothing"),
    ],
}


def calls_of(program):
    """The routine checks of a program, or []."""
    return CALLS.get(program, [])


def routines_checked(program):
    """The routines a program's checks call, in order."""
    return list(dict.fromkeys(call.routine for call in calls_of(program)))


# What a routine must do, worked out from its interface.

@dataclass
class Due:
    """What a call must do: print, return, leave in the array it may
    change, leave for the next read, and how many elements of each array
    it may use."""

    prints: bytes = b""
    returns: object = None
    after: tuple = None
    next: object = None
    reach: tuple = ()


def due(call):
    """What `call` must do."""
    size = call.size
    routine = call.routine
    values = [v for _, v in call.arrays]
    used = max(size, 0)
    if routine == "showValue":
        return Due(("%d " % size).encode())
    if routine == "showValues":
        return Due(("".join("%d " % v for v in values[0][:used])
                    + "\n").encode(), reach=(used,))
    if routine == "doubleArray":
        return Due(after=tuple(wrap(2 * v) for v in values[0][:used]),
                   reach=(used,))
    if routine == "getTestScores":
        tokens = call.stdin.split()
        read = [float(t) for t in tokens[:used]]
        prompts = "".join(SCORE_PROMPT % (i + 1) for i in range(used))
        rest = tokens[used:]
        return Due(prompts.encode(), after=tuple(read),
                   next=float(rest[0]) if rest else None, reach=(call.fill,))
    if routine == "getTotal":
        total = 0.0
        for v in values[0][:used]:
            total += v
        return Due(returns=total, reach=(used,))
    if routine == "getLowest":
        lowest = values[0][0]
        for v in values[0][1:used]:
            if v < lowest:
                lowest = v
        return Due(returns=lowest, reach=(used,))
    if routine == "showArray":
        rows = values[0][:used * COLS]
        text = "".join("%4d " % v + ("\n" if i % COLS == COLS - 1 else "")
                       for i, v in enumerate(rows))
        return Due(text.encode(), reach=(used * COLS,))
    if routine == "testPIN":
        first = values[0]
        second = values[1] if values[1] is not None else first
        stop = next((i for i in range(used) if first[i] != second[i]), None)
        looked = used if stop is None else stop + 1
        return Due(returns=stop is None, reach=(looked, looked))
    raise ValueError("no routine %s" % routine)


def wrap(number):
    """A number as a 32-bit int holds it."""
    return (number + 2 ** 31) % 2 ** 32 - 2 ** 31


def arguments(call):
    """The driver's command line for a call, past its own name."""
    words = [call.routine, str(call.size)]
    reach = due(call).reach
    for k, (name, values) in enumerate(call.arrays):
        words.append(name)
        if call.routine == "getTestScores":
            words.append("#%d" % call.fill)
        elif values is None:
            words.append("=")
        else:
            kept = values[:reach[k]]
            words.append(",".join(number(v) for v in kept) or "-")
    return words


def number(value):
    """A value as the call's words show it: 101.5, 287, 1e16."""
    if isinstance(value, float):
        if value == int(value) and abs(value) < 1e15:
            return "%d" % value
        return repr(value).replace("e+", "e")
    return str(value)


def given_words(call):
    """What a call's arrays hold, in words: "pin1 = {2, 4, 1}"."""
    said = []
    for name, values in call.arrays:
        if values is None:
            continue
        if call.routine == "showArray":
            rows = [values[i:i + COLS] for i in range(0, len(values), COLS)]
            shown = "{%s}" % ", ".join(
                "{%s}" % ", ".join(number(v) for v in row) for row in rows)
        else:
            shown = "{%s}" % ", ".join(number(v) for v in values)
        said.append("%s = %s" % (name, shown))
    if call.stdin:
        said.append("standard input %s" % showing.quoted_output(call.stdin))
    return said


# Building the routines with the driver.

_driver = []
_driver_lock = threading.Lock()


def driver_object():
    """The driver built for this machine's g++ into an object file, kept in
    the grader's cache: (its path, "") or (None, why it cannot be)."""
    with _driver_lock:
        if not _driver:
            _driver.append(_build_driver())
        return _driver[0]


def _build_driver():
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "driver.cpp")
    try:
        with open(source, "rb") as f:
            text = f.read()
        version = running.command(["g++", "-dumpfullversion"], 60,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True).stdout
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, "the driver cannot be built (%s)" % error
    name = "driver-%d-%s" % (os.getuid(), hashlib.sha256(
        text + version).hexdigest()[:16])

    def make(work):
        done = running.command(["g++", "-std=c++17", "-O1", "-c", "-o",
                                os.path.join(work, "driver.o"), source],
                               120, stdin=subprocess.DEVNULL,
                               capture_output=True)
        if done.returncode != 0:
            return "g++ failed to build the driver: %s" % (
                done.stderr.decode("utf-8", "replace").strip()[:200])
        # Read by the students' builds, each a user of its own.
        os.chmod(os.path.join(work, "driver.o"), 0o644)
        return ""

    folder, why = cached(name, make, ["driver.o"])
    return (os.path.join(folder, "driver.o"), "") if folder else (None, why)


# Checking one call.

def check(target, call, source_texts=()):
    """Runs one routine check on `target`, the routines' build; returns
    its Failure or None.  `source_texts` are the student's sources, to
    tell a missing routine from a renamed one."""
    wanted = due(call)
    outcome = running.run(target.command() + arguments(call), call.stdin,
                          None, target.timeout, target.cap, target.runner,
                          limits=target.limits)
    given = tuple(given_words(call))
    found = []

    def called(what, actual=None, expected=None, array="", index=0,
               why=call.why):
        found.append(Called(call.name, call.routine, what, actual, expected,
                            array, index, why, given))

    if outcome.not_started:
        return Failure(not_started=outcome.not_started)
    limits = records.limits_hit(outcome, target.timeout, target.cap)
    # The last mark is the driver's: one the routine printed is part of
    # what it printed.
    printed, marked, report = outcome.out.rpartition(MARK)
    lines = report.decode("latin-1").splitlines() if marked else []
    if limits:
        return Failure(limits=tuple(limits), called=Called(
            call.name, call.routine, records.DID_NOT_RETURN, why=call.why,
            given=given))
    if lines == ["missing"]:
        called(records.NOT_FOUND, why=missing_words(call.routine,
                                                    source_texts))
        return Failure(called=found[0])
    if not marked:
        return Failure(called=Called(call.name, call.routine,
                                     records.DID_NOT_RETURN, why=call.why,
                                     given=given),
                       ended=Ended(outcome.status, 0))
    stopped = next((line for line in lines if stop_of(call, line)), None)
    if stopped is not None:
        how, array, index = stopped.split(" ")
        index = int(index)
        k = [name for name, _ in call.arrays].index(array)
        reach = wanted.reach[k]
        if 0 <= index < reach:
            # Inside what it may use, only a write can have stopped it.
            called(records.CHANGED, array=array, index=index,
                   why="%s must not change the array it is handed"
                   % call.routine)
        else:
            called(records.TOUCHED, how, reach, array, index,
                   why=reach_words(call, array, reach))
        return Failure(called=found[0])
    if printed != wanted.prints:
        called(records.PRINTED, printed, wanted.prints)
    returned = [line[len("returned "):] for line in lines
                if line.startswith("returned ")]
    if wanted.returns is not None and returned:
        value = returned[0]
        if isinstance(wanted.returns, bool):
            if value != ("true" if wanted.returns else "false"):
                called(records.RETURNED, value, number_of(wanted.returns))
        elif not same_number(value, wanted.returns):
            called(records.RETURNED, shown_number(value),
                   number(wanted.returns))
    after = [line.split(" ")[2:] for line in lines
             if line.startswith("array ")]
    if wanted.after is not None and after:
        values = tuple(shown_number(v) for v in after[0])
        expected = tuple(number(v) for v in wanted.after)
        if len(values) != len(expected) or not all(
                same_number(a, e) for a, e in zip(after[0], wanted.after)):
            called(records.LEFT, values, expected, call.arrays[0][0])
    nexts = [line[len("next "):] for line in lines
             if line.startswith("next ")]
    if call.routine == "getTestScores" and nexts:
        value = nexts[0]
        expected = "none" if wanted.next is None else number(wanted.next)
        if (value == "none") != (wanted.next is None) or (
                wanted.next is not None and not same_number(value,
                                                            wanted.next)):
            called(records.READ, taken(call, value), max(call.size, 0))
    if not found:
        if outcome.status != 0:
            return Failure(called=Called(call.name, call.routine,
                                         records.DID_NOT_RETURN,
                                         why=call.why, given=given),
                           ended=Ended(outcome.status, 0))
        return None
    return Failure(called=found[0])


def stop_of(call, line):
    """Whether a line of the driver's says where the call was stopped: how,
    one of the call's arrays, and an element.  Anything else the routine
    may have printed to look like it is passed over."""
    words = line.split(" ")
    return (len(words) == 3 and words[0] in ("read", "wrote", "touched")
            and words[1] in [name for name, _ in call.arrays]
            and re.fullmatch(r"-?\d{1,12}", words[2]) is not None)


def number_of(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return number(value)


def same_number(text, value):
    try:
        return float(text) == float(value)
    except ValueError:
        return False


def shown_number(text):
    try:
        value = float(text)
    except ValueError:
        return text
    if value != value or value in (float("inf"), float("-inf")):
        return text
    if "." not in text and "e" not in text:
        return text
    return number(value)


def taken(call, next_value):
    """How many values getTestScores read, from what a read took next."""
    tokens = call.stdin.split()
    if next_value == "none":
        return len(tokens)
    for k, token in enumerate(tokens):
        if same_number(next_value, token.decode()):
            return k
    return len(tokens)


def reach_words(call, array, reach):
    """Why an element past `reach` is not the call's to use."""
    if call.routine == "testPIN" and reach < max(call.size, 0):
        return ("%s[%d] and the other PIN's digit there differ: it must "
                "return false there, without looking further"
                % (array, reach - 1))
    if call.routine == "showArray":
        rows = reach // COLS
        return ("a row count of %d gives it %s" % (
            call.size, "no row to use" if rows == 0 else
            "rows 0 to %d only" % (rows - 1)))
    if call.routine == "getTestScores":
        return "a size of %d gives it %s" % (call.size, elements(reach))
    if reach == 0:
        return "a %s of %d gives it no element to use" % (
            count_word(call), call.size)
    return "a %s of %d gives it %s" % (count_word(call), call.size,
                                       elements(reach))


def count_word(call):
    return "count" if call.routine in ("testPIN", "getTotal",
                                       "getLowest") else "size"


def elements(reach):
    if reach == 0:
        return "no element to use"
    if reach == 1:
        return "element 0 only"
    if reach == 2:
        return "elements 0 and 1 only"
    return "elements 0 to %d only" % (reach - 1)


def missing_words(routine, texts):
    """Why the driver found no routine it can call, from the sources:
    declared with other types, named otherwise, or not there."""
    expected = DECLARED[routine].replace("COLS", str(COLS))
    for text in texts:
        found = declaration(text, routine)
        if found.startswith("static "):
            return ("its %s is static, so that only its own file can call "
                    "it; the checks call %s" % (routine, expected))
        if found:
            return ("its %s is declared as %s, but the checks call %s; "
                    "declare it so" % (routine, found, expected))
    defined = [name for text in texts for name in defined_names(text)]
    for name in defined:
        if name != routine and loose(name) == loose(routine):
            return ("there is no %s, but there is %s: the checks call it "
                    "by the name %s, as in %s"
                    % (routine, name, routine, expected))
    # One routine of the program's not there, and one that is no routine
    # of these programs': the one is likely the other, renamed.
    program = next((p for p, calls in CALLS.items()
                    if routine in [c.routine for c in calls]), None)
    missing = [r for r in routines_checked(program) if r not in defined]
    extra = [n for n in dict.fromkeys(defined)
             if n not in DECLARED and n != "main"]
    if missing == [routine] and len(extra) == 1:
        return ("there is no %s; if %s is it, the checks call it by the "
                "name %s, as in %s" % (routine, extra[0], routine, expected))
    return "there is no %s; the checks call %s" % (routine, expected)


DEFINITION = re.compile(
    r"([A-Za-z_][\w:<>]*(?:\s*[*&])?)\s+([A-Za-z_]\w*)\s*\(([^;{}()]*)\)"
    r"\s*(?:const\s*)?\{")


def declaration(text, routine):
    """How `text` defines `routine`, in one line, or "": with "static "
    before it where it is."""
    for match in DEFINITION.finditer(text):
        if match.group(2) == routine:
            line = text[text.rfind("\n", 0, match.start()) + 1:
                        match.start()]
            static = "static " if re.search(r"\bstatic\b", line) else ""
            return static + " ".join(("%s %s(%s)" % match.groups()).split())
    return ""


def defined_names(text):
    return [match.group(2) for match in DEFINITION.finditer(text)]


def unbuilt(why, call):
    """The Failure of a routine check where the routines' build failed:
    `why`, the compiler's first line."""
    return Failure(called=Called(call.name, call.routine, records.NOT_FOUND,
                                 why=why, given=tuple(given_words(call))))
