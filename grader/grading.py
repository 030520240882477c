"""Checks one program: its table of cases, the first-prompt check, then its
random inputs against the model, and scores the result.

A check is one run compared with what the program must print.  Runs go in
parallel; after a run that cannot start, times out or floods its output,
a program's remaining runs are skipped, and so are those past its time
budget.
"""

import errno
import hashlib
import os
import re
import threading
from concurrent.futures import ThreadPoolExecutor, wait
from dataclasses import dataclass, field

import inputs
import records
import rerun
import routines
import running
from limits import Limits
import showing
from programs import READING
import scoring
from scoring import Policy
from case import Matching, as_bytes, forgiven, load_table
from records import (CASE, FAILED, MISSING, NOT_STARTED, PASSED, PROMPT,
                     RANDOM, ROUTINE, STDERR, STDOUT, TIMED_OUT, Ended,
                     Failure, Given, NearMiss, Prompted, PromptSlip,
                     Tool)
from showing import differ, quote


PROMPT_CHECK = "first prompt shows before any input"
KEYBOARD_CHECK = "each prompt shows before its value is typed"
# The reports kept of a program's failed random inputs; the rest are
# counted only.
KEPT_REPORTS = 10
VALGRIND_STATUS = 97


@dataclass
class Target:
    """A program to check and how to start it."""

    exe: str
    launcher: list = field(default_factory=list)
    # The program runs on a platform whose text streams end lines in CR LF.
    crlf: bool = False
    timeout: float = 5.0
    cap: int = running.OUTPUT_CAP
    # The runner that starts the runs, in a sandbox or not (None: the
    # plain one).
    runner: object = None
    env: object = None
    # Runs whose start failed are made again this many times (see
    # start_failed).
    retries: int = 0
    valgrind: bool = False
    # Built on LLVM's libc++, whose reading of a double differs.
    libcxx: bool = False
    # The command that checks this program again, but for --case NAME,
    # and the zip to unpack first, in words, when it holds the program.
    again: list = field(default_factory=list)
    limits: object = field(default_factory=Limits)
    # The copy of the program that is run, when it is not exe itself.
    copy: str = ""
    again_where: str = ""
    # The scoring: what counts as a near miss, which checks are run.
    policy: Policy = field(default_factory=Policy)
    # Where its routines are checked on their own: the Target of the
    # routines' build (routines.py), or the Failure each routine check
    # gets where that build failed.
    routines: object = None
    # The student's sources, in which a routine not found is looked for.
    sources: tuple = ()

    def command(self):
        return self.launcher + [os.path.abspath(self.copy or self.exe)]

    def line_ends(self, text):
        """Turns expected text, written with plain newlines, into bytes."""
        if self.crlf:
            text = text.replace("\n", "\r\n")
        return text.encode("utf-8")

    def rerun(self, name):
        """The shell command that makes check `name` alone again."""
        return rerun.shell(self.again + ["--case", name])


@dataclass
class Check:
    """One check of a program and what it found."""

    name: str
    kind: str  # one of records.KINDS
    # What it found, when it failed: a records.Failure.
    failure: object = None
    skipped: str = ""
    # What this run did that made the grader skip the runs after it: "timed
    # out" or "output too large".
    stopped: str = ""
    # What a failed run showed, to tell it from a known mistake's: a
    # records.Seen.
    seen: object = None
    # What a near miss differs in ("" when it is not one), and whether the
    # output was right, where a sanitizer or valgrind reported.
    near: str = ""
    output_right: bool = False
    # The output is right but for the words of its prompts.
    slip: bool = False
    # Seconds of CPU time its run used (a case's or random input's).
    cpu: float = 0.0

    @property
    def tool(self):
        """Whether a sanitizer or valgrind reported on the run."""
        return self.seen is not None and self.seen.tool

    @property
    def memory_error(self):
        """Whether a sanitizer or valgrind found a memory error in the
        run."""
        return self.tool and self.seen.memory

    @property
    def undefined(self):
        """The kinds of undefined behaviour the sanitizer found in the
        run, in words."""
        return self.seen.undefined if self.tool else ()

    def earned(self, policy):
        """What the check counts for (scoring.check_earned)."""
        return scoring.check_earned(self, policy)

    @property
    def problems(self):
        """What it found, in words, as a report shows it."""
        return showing.problems(self.failure)

    @property
    def passed(self):
        return self.failure is None and not self.skipped

    @property
    def timed_out(self):
        return self.stopped == TIMED_OUT


@dataclass
class ProgramResult:
    """Everything found about one program of one student."""

    program: str
    path: str = ""
    # One of records.STATUSES (NOT_GRADED: the grader failed on it).
    status: str = MISSING
    checks: list = field(default_factory=list)
    # What the compiler said, for a program built from its source.
    compiler: str = ""
    # Said once about the whole program (why it could not start, what was
    # skipped).
    notes: list = field(default_factory=list)
    # What each known mistake its failures match says (see naming.py).
    looks_like: list = field(default_factory=list)
    # The scoring its score is of.
    policy: Policy = field(default_factory=Policy, repr=False,
                          compare=False)
    # The one check asked for by name is not one of the program's.
    no_such_check: bool = False

    def counts(self, kind):
        """(passed, planned) for checks of that kind; the prompt and
        routine checks count as cases, and a skipped check as planned, not
        passed."""
        mine = self.of_kind(kind)
        return sum(c.passed for c in mine), len(mine)

    def ran(self, kind):
        """How many checks of that kind were run, not skipped."""
        return sum(not c.skipped for c in self.of_kind(kind))

    def of_kind(self, kind):
        return scoring.of_kind(self, kind)

    def earned(self, kind):
        """What the checks of that kind count for together
        (scoring.earned)."""
        return scoring.earned(self, kind)

    @property
    def memory_error(self):
        return any(c.memory_error for c in self.checks)

    @property
    def undefined(self):
        """The kinds of undefined behaviour found in any of its runs, in
        words, each once, in the order of its checks."""
        kinds = []
        for check in self.checks:
            kinds += [k for k in check.undefined if k not in kinds]
        return tuple(kinds)

    @property
    def score(self):
        return scoring.score(self)


def start_failed(outcome):
    """Tells a run that ended at once with status 1 and no output at all,
    which no case expects: the programs always say why they fail.  Seen
    under wine, about one start in 4000."""
    return (outcome.out, outcome.err, outcome.status) == (b"", b"", 1)


def run_case(target, case, broken=None):
    """Runs one case; returns the Outcome."""
    for _ in range(target.retries + 1):
        outcome = running.run(target.command(), case.stdin, case.files,
                              target.timeout, target.cap, target.runner,
                              broken, target.env, limits=target.limits)
        if not start_failed(outcome):
            break
    return steady(target, outcome)


# The process number a sanitizer or valgrind starts each line of its
# report with.
REPORT_PID = re.compile(rb"^(==|\*\*)\d+(==|\*\*)", re.M)


def steady(target, outcome):
    """The outcome with what changes from one run of the same program to
    the next taken out of its standard error: the folder the program was
    built in, which each build names anew, and the process number of a
    tool's report."""
    folder = os.path.dirname(os.path.abspath(target.copy or target.exe))
    err = outcome.err.replace(os.fsencode(folder + os.sep), b"")
    outcome.err = REPORT_PID.sub(rb"\1PID\2", err)
    return outcome


def examine(target, case, broken=None):
    """Runs one case; returns (its Failure or None, the Outcome), the
    failure holding what the run was given."""
    outcome = run_case(target, case, broken)
    failure = compare(target, case, outcome)
    if failure is not None:
        failure.given = Given(case.stdin, case.files)
    return failure, outcome


def check_case(target, case, broken=None):
    """Runs one case; returns (problems, outcome), the problems in words,
    headed by the input that was given when there are any."""
    failure, outcome = examine(target, case, broken)
    return showing.problems(failure, rerun=False), outcome


def compare(target, case, outcome):
    """What differs between a run and its case, as a Failure, or None."""
    if outcome.not_started:
        return Failure(not_started=outcome.not_started)
    limits = records.limits_hit(outcome, target.timeout, target.cap)
    sanitizer, memcheck = tool_found(target, outcome)
    tool = None
    if sanitizer or memcheck:
        # A tool's report is read as it stands, not blank by blank.
        memory, undefined = sanitizer_found(outcome.err)
        tool = (Tool(records.SANITIZER, outcome.err, memory=memory,
                     undefined=undefined) if sanitizer
                else Tool(records.VALGRIND, outcome.err, VALGRIND_STATUS))
    stopped = outcome.limited
    differences = [differ(STDOUT, target.line_ends(case.stdout), outcome.out,
                          cut=outcome.too_large == STDOUT)]
    if tool is None:
        # A tool's report, the standard error, is shown instead.
        differences.append(stderr_difference(target, case, outcome))
    ended = None
    if not stopped and outcome.status != case.status:
        ended = Ended(outcome.status, case.status)
    differences = tuple(d for d in differences if d is not None)
    if not (limits or tool or differences or ended):
        return None
    return Failure(limits=tuple(limits), tool=tool, differences=differences,
                   ended=ended)


def tool_found(target, outcome):
    """(the sanitizer reported, valgrind's memcheck reported) for a run."""
    sanitizer = re.search(rb"ERROR: AddressSanitizer|runtime error:|"
                          rb"ERROR: LeakSanitizer", outcome.err)
    memcheck = target.valgrind and outcome.status == VALGRIND_STATUS
    return bool(sanitizer), memcheck


# What UndefinedBehaviorSanitizer reports as an access to memory a
# program may not use: an index past a fixed array's bounds (the read or
# write past an array's end that AddressSanitizer reports too, and the
# one inside a table's rows that it cannot see), a null pointer used and
# a misaligned address, and a load or store where the object has no room
# for it.  These are memory errors, costed once as such, not undefined
# behaviour of another kind on top.
MEMORY_RUNTIME = re.compile(rb"out of bounds for type|null pointer|"
                            rb"misaligned address|insufficient space")
# The other kinds of undefined behaviour, by what its line says after
# "runtime error: ", first match first.  Overflow in a negation or a
# division is the same fault as in a sum.
UNDEFINED_KINDS = (
    (rb"signed integer overflow|negation of .* cannot be represented|"
     rb"division of .* cannot be represented", "signed integer overflow"),
    (rb"reached the end of a value-returning function",
     "a value-returning function ended without a return"),
    (rb"shift", "a shift out of range"),
    (rb"division by zero|divide by zero", "division by zero"),
    (rb"not a valid value for type", "a value not valid for its type"),
    (rb"outside the range of representable values",
     "a conversion out of range"),
    (rb"pointer index expression|applying .*offset", "pointer overflow"),
)
RUNTIME_ERROR = re.compile(rb"runtime error: ([^\n]*)")
MEMORY_ERROR = re.compile(rb"ERROR: (AddressSanitizer|LeakSanitizer)")


def sanitizer_found(report):
    """What a sanitizer's report found: (a memory error, the kinds of
    undefined behaviour in words, each once, in the order first
    reported)."""
    memory = bool(MEMORY_ERROR.search(report))
    kinds = []
    for said in RUNTIME_ERROR.findall(report):
        if MEMORY_RUNTIME.search(said):
            memory = True
            continue
        kind = next((words for pattern, words in UNDEFINED_KINDS
                     if re.search(pattern, said)),
                    "another kind")
        if kind not in kinds:
            kinds.append(kind)
    return memory, tuple(kinds)


def seen(target, outcome):
    """What a run showed, as Check.seen keeps it."""
    sanitizer, memcheck = tool_found(target, outcome)
    memory, undefined = (sanitizer_found(outcome.err) if sanitizer
                         else (True, ()))
    return records.Seen(hashlib.sha256(outcome.out).digest(), outcome.status,
                        sanitizer or memcheck, memory=memory,
                        undefined=undefined)


def near_miss(target, case, outcome):
    """What a run that failed differs in, when it is a near miss: its
    output differs only in blanks, in the line breaks at its end or in the
    case of its letters, or it wrote to standard error where nothing was
    due; else ""."""
    if (not target.policy.near_miss_share or outcome.not_started
            or any(tool_found(target, outcome))
            or outcome.status != case.status):
        return ""
    said = []
    if stderr_difference(target, case, outcome):
        if isinstance(case.stderr, Matching) or case.stderr:
            return ""
        said.append("extra text on standard error")
    ways = forgiven(target.line_ends(case.stdout), outcome.out)
    if ways is None:
        return ""
    return " and ".join(ways + said)


def prompt_slip(target, case, outcome, prompts):
    """Whether a failed run's output is right but for the words of its
    prompts (`prompts`, in the order printed): all else the same, each
    prompt in its place on a line of its own making, and nothing wrong on
    standard error or in the status."""
    if (not prompts or not target.policy.prompt_slip_share
            or outcome.not_started
            or any(tool_found(target, outcome))
            or outcome.status != case.status
            or stderr_difference(target, case, outcome)):
        return False
    expected = target.line_ends(case.stdout)
    pattern, at = [], 0
    for prompt in prompts:
        words = target.line_ends(prompt)
        found = expected.find(words, at)
        if found < 0:
            return False
        between = expected[at:found]
        if between or not pattern:
            pattern.append(re.escape(between))
            # Another text where the prompts go, on the same line: one for
            # prompts that follow each other, so that no two such texts
            # meet and the match stays quick.
            pattern.append(rb"[^\r\n]*?")
        at = found + len(words)
    pattern.append(re.escape(expected[at:]))
    return re.fullmatch(b"".join(pattern), outcome.out, re.S) is not None


# What system("pause") writes where there is no pause command, as sh
# and bash word it.
PAUSE_SAID = re.compile(rb"^sh: (?:\d+: )?pause: (?:command )?not found\r?"
                        rb"(?:\n|$)", re.M)


def stderr_difference(target, case, outcome):
    """How standard error differs from the case's, as a Difference, or
    None; what system("pause") writes there is passed over where the
    scoring forgives it."""
    err = outcome.err
    if target.policy.forgive_pause:
        err = PAUSE_SAID.sub(b"", err)
    if isinstance(case.stderr, Matching):
        said = err.decode("latin-1").replace("\r\n", "\n")
        if case.stderr.fullmatch(said):
            return None
        return records.Difference(STDERR, b"", err,
                                  should_be=case.stderr.meaning)
    return differ(STDERR, target.line_ends(case.stderr), err,
                  cut=outcome.too_large == STDERR)


def first_output(target, length):
    """What reaches a pipe on standard output, standard input open but
    empty, until `length` bytes have come or a fifth of the timeout (2 s
    at least) has passed: a prompt that is shown at all is shown at once,
    and one left in the buffer would otherwise cost the whole timeout."""
    for seconds in waits(target):
        for _ in range(target.retries + 1):
            outcome = running.run(target.command(), b"", None, seconds,
                                  target.cap, target.runner, env=target.env,
                                  hold_stdin=True, stop_after=length,
                                  limits=target.limits,
                                  backstop=backstop(target))
            if outcome.out or outcome.not_started:
                break
        if len(outcome.out) >= length or outcome.not_started \
                or not outcome.stopped or outcome.watched:
            break
    return outcome


def waits(target):
    """How long a prompt check waits for its prompts where its runner
    cannot tell when the program waits for input (where it can, the run
    ends as soon as it does, and lasts at most WALL_FACTOR times the
    first wait otherwise): a fifth of the timeout (2 s at least), then,
    where they had not all come, once more the whole timeout, so that a
    machine busy enough to start a program slowly does not fail a right
    one."""
    short = max(2.0, target.timeout / 5)
    return [short] + ([target.timeout] if target.timeout > short else [])


def backstop(target):
    """How long the clock lets a prompt check's run go on where its runner
    can tell when the program waits for input: as long as any run."""
    return target.timeout * running.WALL_FACTOR


def prompt_failure(target, prompt):
    """A Failure when the first prompt does not reach a pipe before any
    input is given, else None."""
    expected = target.line_ends(prompt)
    outcome = first_output(target, len(expected))
    if outcome.not_started:
        return Failure(not_started=outcome.not_started)
    found = differ(records.BEFORE_INPUT, expected,
                   outcome.out[:len(expected)])
    if found is None:
        return None
    return Failure(Prompted(), differences=(found,))


def check_prompt(target, prompt):
    """Problems, in words, when the first prompt does not reach a pipe
    before any input is given."""
    return showing.problems(prompt_failure(target, prompt))


def not_started_fix(outcome, path):
    """Why a program could not be started, with what to do about it."""
    number = outcome.not_started_errno
    if number == errno.EACCES:
        return ("could not be started: %s (is it executable? chmod +x %s)"
                % (outcome.not_started, quote(path)))
    if number == errno.ENOEXEC:
        return ("could not be started: %s (not a program this machine "
                "runs: a source file, or one built for another system? "
                "Hand in the .cpp file, or build it here)"
                % outcome.not_started)
    return "could not be started: %s" % outcome.not_started


def stop_reason(outcome):
    """Why the runs after this one are skipped, or "" when they are not:
    a program that cannot start, that hangs, or whose output passes the
    cap would do the same again on every run."""
    if outcome.not_started:
        return "skipped: the program could not be started"
    if outcome.timed_out:
        return "skipped after a run timed out"
    if outcome.too_large:
        return "skipped after a run's output was too large"
    if outcome.limited:
        return "skipped after a run went past a limit"
    return ""


def keyboard_steps(table):
    """How a person types at the program, from its table: the output due
    before each read (each prompt with what comes before it), the prompts
    alone, and the values of the table's first case, one a line."""
    steps, start = [], 0
    for prompt in table.EACH_PROMPT:
        end = table.PROMPTS.index(prompt, start) + len(prompt)
        steps.append(table.PROMPTS[start:end])
        start = end
    values = as_bytes(table.CASES[0].stdin).split()
    return steps, list(table.EACH_PROMPT), values


def check_keyboard(target, plan):
    """Problems, in words, when a prompt does not reach a pipe before the
    program waits for its value (keyboard_failure)."""
    return showing.problems(keyboard_failure(target, plan))


def keyboard_failure(target, plan):
    """A Failure when a prompt does not reach a pipe before the program
    waits for its value, else None: the values are typed one a line, each
    once the prompt before it has come, as at a keyboard."""
    steps, prompts, values = plan
    wanted = [target.line_ends(step) for step in steps]
    ends, size = [], 0
    for text in wanted:
        size += len(text)
        ends.append(size)
    expected = b"".join(wanted)
    typed = [(ends[k], values[k] + b"\n") for k in range(len(steps) - 1)]
    for seconds in waits(target):
        outcome = running.run(target.command(), b"", None, seconds,
                              target.cap, target.runner, env=target.env,
                              hold_stdin=True, stop_after=size,
                              limits=target.limits, typed=typed,
                              backstop=backstop(target))
        out = outcome.out
        if (outcome.not_started or not outcome.stopped or outcome.watched
                or out[:size] == expected or not expected.startswith(out)):
            break
    if outcome.not_started:
        return Failure(not_started=outcome.not_started)
    out = outcome.out
    # A value is typed once its prompt has come; what came by then beyond
    # the prompt was printed before the program waited for it: a prompt
    # before its turn, as when two values are read in one statement after
    # both prompts.  A program whose stream is tied to std::cin writes all
    # it has before each read at once, so this is seen where it happens.
    early = next((k for k, at in enumerate(outcome.typed_at)
                  if at > ends[k]), None)
    late = None if out[:size] == expected else next(
        k for k in range(len(ends)) if out[:ends[k]] != expected[:ends[k]])
    if early is not None and (late is None or early <= late):
        at = outcome.typed_at[early]
        return Failure(Prompted(
            True, b"".join(v + b"\n" for v in values[:early]),
            last=values[early - 1] if early else None,
            prompt=prompts[early + 1] if early + 1 < len(prompts) else "",
            early=out[ends[early]:at]), differences=(differ(
                records.WHILE_TYPING, expected[:ends[early]], out[:at]),))
    if late is None:
        return None
    k = late
    typed = b"".join(v + b"\n" for v in values[:k])
    given = Prompted(keyboard=True, typed=typed)
    if expected.startswith(out):
        given = Prompted(True, typed, "ended" if not outcome.stopped else
                         "waited for more input",
                         values[k - 1] if k else None, prompts[k])
    return Failure(given, differences=(differ(
        records.WHILE_TYPING, expected[:ends[k]], out),))


def planned(program, seed, count, valgrind, libcxx=False, policy=None,
            calls=False):
    """The checks of one program, in order, as (name, kind, case), those
    the scoring turns off left out (the default scoring's without one);
    with `calls`, its routine checks too."""
    policy = policy or Policy()
    table = load_table(program)
    plan = [(case.name, CASE, case.on(libcxx)) for case in table.CASES]
    if calls and policy.checks["routines"]:
        plan += [(call.name, ROUTINE, call)
                 for call in routines.calls_of(program)]
    prompts = policy.checks["prompts"] and not valgrind
    prompt = getattr(table, "FIRST_PROMPT", None)
    if prompt is not None and prompts:
        plan.append((PROMPT_CHECK, PROMPT, prompt))
    if hasattr(table, "EACH_PROMPT") and prompts:
        plan.append((KEYBOARD_CHECK, PROMPT, keyboard_steps(table)))
    if program in READING and not valgrind and policy.checks[
            "random inputs"]:
        for k in range(count):
            plan.append(("random input %d" % (seed + k), RANDOM, seed + k))
    return plan


def what_of(program, plan, name, kind, libcxx=False):
    """What check `name` of a plan (by name, as planned gives it) is run
    with: a Case, or for a prompt check its prompt or keyboard steps; a
    random input's Case is made from its number, as any number may be
    asked for."""
    if kind == RANDOM:
        return inputs.random_case(program, int(name.rsplit(" ", 1)[1]),
                                  libcxx)
    return plan[name][2]


def pick(program, plan, name):
    """The one check named `name`, which may also be any random input."""
    found = [step for step in plan if step[0] == name]
    match = re.fullmatch(r"random input (\d+)", name)
    if not found and match and program in READING:
        found = [(name, RANDOM, int(match.group(1)))]
    return found


def check_program(program, target, pool, seed=inputs.DEFAULT_SEED,
                  count=inputs.DEFAULT_COUNT, budget=120.0, only=None,
                  progress=None):
    """Runs every check of a program (or only the one named) on `pool`;
    returns a ProgramResult.  `progress`, when given, is told (checks
    done, checks in all) as they go.

    What is skipped is the same on every run, however the runs happen to
    interleave: the checks after the first, in the plan's order, whose run
    stopped in a way every later run would too, and those after the point
    where the runs' CPU time, added up in that order, passed `budget`."""
    result = ProgramResult(program, target.exe, FAILED,
                           policy=target.policy)
    calls = target.routines is not None
    plan = planned(program, seed, count, target.valgrind, target.libcxx,
                   target.policy, calls)
    if only is not None:
        plan = pick(program, plan, only)
        if not plan:
            names = [name for name, kind, _ in planned(
                program, seed, 0, False, policy=target.policy,
                calls=calls)]
            if program in READING:
                names.append("random input N (any number N)")
            result.notes.append("no check named %r; the checks of %s are: %s"
                                % (only, program, "; ".join(names)))
            result.no_such_check = True
            return result
    # The prompts in the order a pipe sees them printed.
    prompts = getattr(load_table(program), "EACH_PROMPT", [])
    kept, kept_lock = [], threading.Lock()
    # The first check, by its place in the plan, after which every run
    # is skipped, with why; and the CPU time of the runs so far.
    stops, used = {}, [0.0]
    over_budget = "skipped: the CPU time budget of %g s was used up" % budget

    def one(index, step):
        name, kind, what = step
        check = Check(name, kind)
        with kept_lock:
            first = min(stops, default=None)
            spent = used[0]
        if first is not None and index > first:
            check.skipped = stops[first][0]
            return check
        if spent > budget:
            check.skipped = over_budget
            return check
        if kind == ROUTINE:
            check.failure = (routines.check(target.routines, what,
                                            target.sources)
                             if isinstance(target.routines, Target)
                             else routines.unbuilt(target.routines, what))
            called = check.failure.called if check.failure else None
            if called is not None:
                check.seen = records.Seen(
                    way=records.called_mark(check.failure))
            if called is not None and called.found == records.PRINTED \
                    and target.policy.near_miss_share:
                # What it printed is forgiven as a whole run's output is.
                ways = forgiven(called.expected, called.actual)
                if ways:
                    check.near = " and ".join(ways)
                    check.failure.forgiven = NearMiss(
                        check.near, target.policy.near_miss_share)
        elif kind == PROMPT:
            check.failure = (prompt_failure(target, what)
                             if isinstance(what, str)
                             else keyboard_failure(target, what))
            if check.failure is not None:
                check.seen = records.Seen(way=records.mark(check.failure))
        else:
            case = what if kind == CASE else inputs.random_case(
                program, what, target.libcxx)
            check.failure, outcome = examine(target, case)
            check.cpu = outcome.cpu
            with kept_lock:
                used[0] += outcome.cpu
            check.stopped = (TIMED_OUT if outcome.timed_out else
                             "output too large" if outcome.too_large else
                             showing.stopped_words(outcome))
            if check.failure is not None and not check.stopped:
                check.seen = seen(target, outcome)
                check.output_right = outcome.out == target.line_ends(
                    case.stdout)
                check.near = near_miss(target, case, outcome)
                if check.near:
                    check.failure.forgiven = NearMiss(
                        check.near, target.policy.near_miss_share)
                elif prompt_slip(target, case, outcome, prompts):
                    check.slip = True
                    check.failure.forgiven = PromptSlip(
                        target.policy.prompt_slip_share)
            why = stop_reason(outcome)
            if why:
                with kept_lock:
                    stops[index] = (why, outcome)
        if check.failure is not None:
            check.failure.rerun = target.rerun(name)
            check.failure.rerun_where = target.again_where
            if kind == RANDOM:
                with kept_lock:
                    # Only a count is shown past the first few, in the
                    # plan's order, so that a class of failing programs
                    # does not fill the memory, and the same are shown
                    # on every run.
                    kept.append((index, check))
                    kept.sort(key=lambda pair: pair[0])
                    if len(kept) > KEPT_REPORTS:
                        kept.pop()[1].failure = records.unkept()
        return check

    # The first run alone: a program that cannot start is said once.
    if plan:
        result.checks.append(one(0, plan[0]))
    futures = [pool.submit(one, k, step)
               for k, step in enumerate(plan[1:], 1)]
    try:
        # Waited for in short steps: a signal to the grader that the system
        # hands to a worker thread is only acted on once this wait returns.
        while True:
            not_done = wait(futures, timeout=0.1).not_done
            if progress is not None:
                progress(len(plan) - len(not_done), len(plan))
            if not not_done:
                break
    finally:
        if progress is not None:
            progress(None, None)
        for future in futures:
            future.cancel()
    result.checks += [future.result() for future in futures]
    running.sweep()
    first = min(stops, default=None)
    spent = 0.0
    for k, check in enumerate(result.checks):
        if first is not None and k > first:
            result.checks[k] = skipped_check(check, stops[first][0])
        elif spent > budget:
            result.checks[k] = skipped_check(check, over_budget)
        spent += check.cpu

    if first is not None and stops[first][1].not_started:
        result.status = NOT_STARTED
        result.notes.append(not_started_fix(stops[first][1], target.exe))
        # Said once for the program, not once per check.
        for check in result.checks:
            check.failure, check.skipped = None, "skipped: the program " \
                "could not be started"
        return result
    skipped = [c for c in result.checks if c.skipped]
    if skipped:
        reasons = sorted({c.skipped for c in skipped})
        result.notes.append("%d of %d checks %s" % (
            len(skipped), len(result.checks), "; ".join(reasons)))
    if any(c.timed_out for c in result.checks):
        result.status = TIMED_OUT
    elif all(c.passed for c in result.checks):
        result.status = PASSED
    return result


def skipped_check(check, why):
    """A check as it is when skipped, whether or not it ran: `why`."""
    skipped = Check(check.name, check.kind)
    skipped.skipped = why
    return skipped


_pools = []


def new_pool(jobs):
    pool = ThreadPoolExecutor(max_workers=max(1, jobs))
    _pools.append(pool)
    return pool


def cancel_pools():
    """Drops the runs not yet started: for a signal to the grader."""
    for pool in _pools:
        pool.shutdown(wait=False, cancel_futures=True)
