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
stops the call and is named by element.  The calls, and what each must
print, return or leave in its arrays, come from the routine's entry in
the table of routines (interfaces.py), worked out from the interface, not
from the project's build; so does the driver's part for each routine
(driver_header), written when the driver is built.
"""

import hashlib
import os
import re
import subprocess
import sys
import threading

import interfaces
import running
import showing
from cache import cached
from finding import loose
from records import Called, Ended, Failure
import records

# What the driver writes between what the routine printed and its own
# findings.
MARK = b"\x1egrader-driver\x1e\n"
# Each program's routine checks, in order, from the table of routines.
CALLS = {r.program: interfaces.calls_of(r.program)
         for r in interfaces.ROUTINES}


def calls_of(program):
    """The routine checks of a program, or []."""
    return CALLS.get(program, [])


def routines_checked(program):
    """The routines a program's checks call, in order."""
    return [r.name for r in interfaces.checked(program)]


def due(call):
    """What `call` must do, as its routine's entry in the table says."""
    if call.routine not in interfaces.BY_NAME:
        raise ValueError("no routine %s" % call.routine)
    return interfaces.routine(call.routine).must(call)


def arguments(call):
    """The driver's command line for a call, past its own name."""
    words = [call.routine, str(call.size)]
    reach = due(call).reach
    for k, (name, values) in enumerate(call.arrays):
        words.append(name)
        if interfaces.routine(call.routine).reads:
            words.append("#%d" % call.fill)
        elif values is None:
            words.append("=")
        else:
            reached = values[:reach[k]]
            words.append(",".join(number(v) for v in reached) or "-")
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
    cols = interfaces.routine(call.routine).columns
    for name, values in call.arrays:
        if values is None:
            continue
        if cols:
            rows = [values[i:i + cols] for i in range(0, len(values), cols)]
            written = "{%s}" % ", ".join(
                "{%s}" % ", ".join(number(v) for v in row) for row in rows)
        else:
            written = "{%s}" % ", ".join(number(v) for v in values)
        said.append("%s = %s" % (name, written))
    if call.stdin:
        said.append("standard input %s" % showing.quoted_output(call.stdin))
    return said


# Building the routines with the driver.

HEADER = "driver_routines.h"


def driver_header():
    """The driver's part that comes from the table of routines: the
    constants their declarations name, each routine declared weak, how
    the driver calls each, and ROUTINES, what it knows of each."""
    lines = ["// Written by the grader from its table of routines "
             "(interfaces.py) for",
             "// driver.cpp, each time the driver is built.", ""]
    lines += ["const int %s = %d;" % item
              for item in sorted(interfaces.CONSTANTS.items())]
    lines.append("")
    lines += ["%s __attribute__((weak));" % r.declared
              for r in interfaces.ROUTINES]
    lines += ["", "namespace", "{", ""]
    for r in interfaces.ROUTINES:
        lines += _caller(r) + [""]
    lines.append("const Routine ROUTINES[] = {")
    for r in interfaces.ROUTINES:
        lines.append("    {\"%s\", %s != nullptr, %s, %s, %d, call_%s}," % (
            r.name, r.name, _truth(r.element == "double"),
            _truth(r.changes), r.arrays, r.name))
    lines += ["};", "", "} // namespace", ""]
    return "\n".join(lines)


def _truth(value):
    return "true" if value else "false"


def _caller(r):
    """The function by which the driver calls routine `r`."""
    words = []
    k = 0
    for p in r.parameters:
        if p.array:
            columns = "".join("[%s]" % d for d in p.columns)
            pointer = "(*)%s" % columns if columns else "*"
            words.append("static_cast<%s %s>(arrays[%d])" % (
                p.type, pointer, k))
            k += 1
        else:
            words.append("size")
    made = "%s(%s)" % (r.name, ", ".join(words))
    if r.reads:
        body = ["    %s;" % made, "    readNext();"]
    elif r.returns == "void":
        body = ["    %s;" % made, "    returned();"]
    else:
        body = ["    returned(%s);" % made]
    return (["void call_%s(int size, void *const %s[])" % (
        r.name, "arrays" if r.arrays else "/*arrays*/"), "{"] + body + ["}"])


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
    header = driver_header().encode()
    try:
        with open(source, "rb") as f:
            text = f.read()
        version = running.command(["g++", "-dumpfullversion"], 60,
                                  stdin=subprocess.DEVNULL,
                                  capture_output=True).stdout
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, "the driver cannot be built (%s)" % error
    name = "driver-%d-%s" % (os.getuid(), hashlib.sha256(
        text + header + version).hexdigest()[:16])

    def make(work):
        # Kept beside the object, for whoever reads what it was built from.
        with open(os.path.join(work, HEADER), "wb") as f:
            f.write(header)
        done = running.command(["g++", "-std=c++17", "-O1", "-I", work,
                                "-c", "-o", os.path.join(work, "driver.o"),
                                source],
                               120, stdin=subprocess.DEVNULL,
                               capture_output=True)
        if done.returncode != 0:
            return "g++ failed to build the driver: %s" % (
                done.stderr.decode("utf-8", "replace").strip()[:200])
        # Read by the students' builds, each a user of its own.
        for made in ("driver.o", HEADER):
            os.chmod(os.path.join(work, made), 0o644)
        return ""

    folder, why = cached(name, make, ["driver.o", HEADER])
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
    if interfaces.routine(call.routine).reads and nexts:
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
    """How many values a routine that reads took, from what a read took
    next."""
    tokens = call.stdin.split()
    if next_value == "none":
        return len(tokens)
    for k, token in enumerate(tokens):
        if same_number(next_value, token.decode()):
            return k
    return len(tokens)


def reach_words(call, array, reach):
    """Why an element past `reach` is not the call's to use."""
    routine = interfaces.routine(call.routine)
    if routine.stops and reach < max(call.size, 0):
        return routine.stops % (array, reach - 1)
    if routine.columns:
        rows = reach // routine.columns
        return ("a %s of %d gives it %s" % (
            routine.count, call.size, "no row to use" if rows == 0 else
            "rows 0 to %d only" % (rows - 1)))
    return "a %s of %d gives it %s" % (routine.count, call.size,
                                       elements(reach))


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
    expected = interfaces.routine(routine).expected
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
    program = interfaces.routine(routine).program
    missing = [r for r in routines_checked(program) if r not in defined]
    extra = [n for n in dict.fromkeys(defined)
             if n not in interfaces.BY_NAME and n != "main"]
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


def main():
    """Writes the driver's part made from the table of routines to the
    file given, as the driver's build writes it beside driver.cpp: for a
    linter that reads driver.cpp on its own."""
    if len(sys.argv) != 2:
        sys.exit("usage: routines.py FILE (the driver_routines.h to write)")
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "w") as f:
        f.write(driver_header())


if __name__ == "__main__":
    main()
