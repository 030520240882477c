"""What the grader found, as records: a program's status, the kinds of
check, and what one failed check found.

Everything that reads a result (the scores, the naming of mistakes, the
hints, the grouping of faults, the class's causes) reads these records;
only showing.py and the reports turn them into words, so that rewording a
line of a report changes nothing else.  This module imports nothing of
the grader's.
"""

import hashlib
from dataclasses import dataclass, field

# A program's status.
PASSED = "passed"
FAILED = "failed"
TIMED_OUT = "timed out"
MISSING = "missing"
NO_BUILD = "does not compile"
NOT_STARTED = "could not be started"
NOT_GRADED = "not graded"
# A student of the roster who handed in no folder at all: each program is
# missing, and nowhere to look for it.
NOTHING_HANDED_IN = "nothing handed in"
# In the order a student's line lists them.
STATUSES = (PASSED, FAILED, TIMED_OUT, NO_BUILD, NOT_STARTED, NOT_GRADED,
            MISSING, NOTHING_HANDED_IN)
# The statuses that score nothing, whatever ran.
ZERO = (MISSING, NO_BUILD, NOT_STARTED, NOT_GRADED, NOTHING_HANDED_IN)
# The statuses of a program that is not there to check.
ABSENT = (MISSING, NOTHING_HANDED_IN)
# A status is data: the words, the CSV's cells and the page's classes are
# made from it at the edge (reports.STATUS_SHOWN).

# The kinds of check: a case of the table, a prompt check, one call of a
# routine on its own, a random input against the model, and a case of the
# table run again under valgrind.
CASE = "case"
PROMPT = "prompt"
ROUTINE = "routine"
RANDOM = "random"
MEMCHECK = "memcheck"
# In the order the counts of a report list them.
KINDS = (CASE, PROMPT, ROUTINE, RANDOM, MEMCHECK)

# What a difference is in.
STDOUT = "standard output"
STDERR = "standard error"
BEFORE_INPUT = "output before any input"
WHILE_TYPING = "output while typing"

# The tools whose report fails a check.
SANITIZER = "sanitizer"
VALGRIND = "valgrind"

# What a routine check's call did wrong: the routine is not there to call,
# it did not return, it went past what it may use, it changed an array it
# may only read, it printed, returned or left in its array what it should
# not, or it read another number of values than it was given.
NOT_FOUND = "not found"
DID_NOT_RETURN = "did not return"
TOUCHED = "touched"
CHANGED = "changed"
PRINTED = "printed"
RETURNED = "returned"
LEFT = "left"
READ = "read"

# The limits a run is stopped at.
TIMEOUT = "timeout"
OUTPUT_CAP = "output cap"
RESOURCE = "resource"
# Not a limit, but stopped all the same: the run's runner was lost before
# it said how the run ended.
LOST = "runner lost"


@dataclass(frozen=True)
class Difference:
    """Where an output first differs from the one expected: `line` and
    `column` from 0.  A standard error that should match a pattern has
    that pattern's meaning in words instead, and no line."""

    what: str
    expected: bytes
    actual: bytes
    line: int = 0
    column: int = 0
    # The actual output was stopped at the cap.
    cut: bool = False
    should_be: str = ""


@dataclass(frozen=True)
class Ended:
    """How a run ended, where it should have ended otherwise: an exit
    status, or minus the signal that ended it (None: no status at all)."""

    status: object
    expected: int

    @property
    def signal(self):
        return -self.status if self.status is not None and \
            self.status < 0 else None


@dataclass(frozen=True)
class LimitHit:
    """A limit the run went past, which stopped it: the timeout (in
    `seconds`), the output cap (`stream` passed `cap` bytes), a limit on
    what it may use (RESOURCE: the `limit` of the table of limits by its
    name, its `value`, `where` it was passed for a place the runs share,
    "" for the run's own, and what the runner `measured`), or its runner
    lost (LOST: `failed` is the runner's own error, where it failed of
    itself).  What was measured differs from run to run: two runs past
    the same limit failed alike, so it is left out of what the hit is."""

    hit: str
    seconds: float = 0.0
    stream: str = ""
    cap: int = 0
    limit: str = ""
    value: float = 0
    where: str = ""
    failed: str = ""
    measured: object = field(default=None, compare=False, repr=False)


def limits_hit(outcome, seconds, cap):
    """The limits a run (a running.Outcome) went past, as LimitHits, in the
    order a report tells them: its timeout of `seconds`, the output cap of
    `cap` bytes, a limit on what it may use or its runner lost."""
    limits = []
    if outcome.timed_out:
        limits.append(LimitHit(TIMEOUT, seconds=seconds))
    if outcome.too_large:
        limits.append(LimitHit(OUTPUT_CAP, stream=outcome.too_large, cap=cap))
    held = resource_hit(outcome)
    if held is not None:
        limits.append(held)
    return limits


def resource_hit(outcome):
    """The limit on what it may use that a run went past, or the loss of
    its runner, as a LimitHit; None where neither stopped it."""
    if outcome.limit:
        return LimitHit(RESOURCE, limit=outcome.limit, value=outcome.value,
                        where=outcome.where, measured=outcome.measured)
    if outcome.lost:
        return LimitHit(LOST, failed=outcome.failed)
    return None


@dataclass(frozen=True)
class Tool:
    """A sanitizer's or valgrind's report on the run (its standard
    error), the status valgrind ends a run with, and what the report
    found: a memory error (`memory`: valgrind's memcheck always, the
    sanitizer where AddressSanitizer or LeakSanitizer reported) and the
    kinds of undefined behaviour UndefinedBehaviorSanitizer reported
    (`undefined`, in words, in the order first reported).  The kinds are
    read from the report once, where the run is judged, so that nothing
    reads a report's words back later; a sanitizer's build goes on after
    undefined behaviour, so one report may hold both."""

    tool: str
    report: bytes
    status: int = 0
    memory: bool = True
    undefined: tuple = ()


@dataclass(frozen=True)
class Given:
    """What a run of a case or random input was given: standard input
    (bytes, text, or one of case.py's CLOSED and DIRECTORY) and files."""

    stdin: object
    files: dict = field(default_factory=dict)


@dataclass(frozen=True)
class Prompted:
    """What a prompt check gave: nothing typed (the first prompt), or the
    values typed one a line, each after its prompt (`typed`, so far).
    Where the output stopped short of a prompt, `then` says how the
    program went on ("ended" or "waited for more input") before asking
    `prompt`, after typing `last` (None: before anything was typed).
    Where it printed more than was due before it waited for a value,
    `early` is what came before its turn."""

    keyboard: bool = False
    typed: bytes = b""
    then: str = ""
    last: object = None
    prompt: str = ""
    early: bytes = b""


@dataclass(frozen=True)
class Called:
    """What one call of a routine on its own did wrong (`found`, one of
    NOT_FOUND to READ): what it did (`actual`) and should have done
    (`expected`), the element it went past or changed, why the call's
    result is what it is, and what its arrays held (`given`, in
    words)."""

    call: str
    routine: str
    found: str
    actual: object = None
    expected: object = None
    array: str = ""
    index: int = 0
    why: str = ""
    given: tuple = ()


@dataclass(frozen=True)
class NearMiss:
    """Output that differs only in `ways` (words), which counts `share`
    of a check."""

    ways: str
    share: float


@dataclass(frozen=True)
class PromptSlip:
    """Output right but for the words of its prompts, which counts
    `share` of a check."""

    share: float


@dataclass
class Failure:
    """What a failed check found, in the order a report tells it."""

    given: object = None
    forgiven: object = None
    not_started: str = ""
    limits: tuple = ()
    tool: object = None
    differences: tuple = ()
    ended: object = None
    # What a routine check's call did wrong: a Called.
    called: object = None
    # The command that makes this check again, and where it must run.
    rerun: str = ""
    rerun_where: str = ""
    # False once the report is no longer kept, only counted: the record
    # then holds none of the bytes.
    kept: bool = True


def unkept():
    """The record of a failure whose report is not kept: no bytes."""
    return Failure(kept=False)


@dataclass(frozen=True)
class Seen:
    """What a failed check showed, to tell it from a known mistake's: for
    a case or random input, its standard output's digest (`output`), its
    exit status and whether a sanitizer or valgrind reported (`tool`),
    and then what it found, as Tool has it (`memory`, `undefined`), which
    the scores read where a failure's report is no longer kept; for a
    prompt or routine check, `way`, which is the same for two failures
    exactly when they failed the same way (mark, called_mark).  `memory`
    is true unless told otherwise, so that a record kept before the kinds
    were told apart costs what it cost then."""

    output: bytes = None
    status: int = None
    tool: bool = False
    way: str = ""
    memory: bool = True
    undefined: tuple = ()


def mark(failure):
    """A short text that is the same for two failures of a prompt check
    exactly when they failed it the same way: what was typed, how the
    output differs and how the program went on."""
    parts = (failure.given, failure.not_started,
             [(d.what, d.expected, d.actual) for d in failure.differences])
    return hashlib.sha256(repr(parts).encode()).hexdigest()


def called_mark(failure):
    """A short text that is the same for two failures of a routine check
    exactly when its call did the same wrong: what it did and should have
    done, the element, and the limit that stopped it."""
    called = failure.called
    parts = (called.found, called.actual, called.expected, called.array,
             called.index, failure.limits, failure.ended)
    return hashlib.sha256(repr(parts).encode()).hexdigest()


def fault_key(check):
    """What tells one way of failing from another among a program's failed
    checks: its first finding, leaving out what the run was given and the
    column of a difference, with how the run ended where that is not its
    first finding (a crash differs from a wrong line at the same place).
    Hashable; showing.fault_words says it in words."""
    failure = check.failure
    if failure is None or not failure.kept:
        return ()
    found = []
    if failure.forgiven is not None:
        found.append(failure.forgiven)
    if failure.not_started:
        found.append(("not started", failure.not_started))
    if failure.called is not None:
        found.append((ROUTINE, failure.called.routine, failure.called.found))
    found += failure.limits
    if failure.tool is not None:
        found.append((failure.tool.tool, failure.tool.status))
    # A prompt check's difference is part of what it gave, as its report
    # tells it: all its failures are one way of failing.
    for d in () if isinstance(failure.given, Prompted) else \
            failure.differences:
        found.append((d.what, d.should_be) if d.should_be
                     else (d.what, d.line))
    if failure.ended is not None:
        found.append(failure.ended)
    # A run that ended, but not as it should, is kept apart from one that
    # failed the same way otherwise: a crash is not a wrong line.
    ended = failure.ended if failure.ended is not None and \
        failure.ended.status is not None else None
    if failure.rerun:
        found.append(("rerun", failure.rerun_where))
    if not found:
        return ()
    if ended is None or found[0] == ended:
        return (found[0],)
    return (found[0], ended)


def counted(checks):
    """How many checks of each kind, in words' order: [(kind, count)]."""
    counts = {}
    for check in checks:
        counts[check.kind] = counts.get(check.kind, 0) + 1
    return [(kind, counts[kind]) for kind in KINDS if kind in counts]
