#!/usr/bin/env python3
"""Checks that grader/check catches the mistakes students really make.

Each fault, PROGRAM.FAULT, is one of the programs with one such mistake,
made at test time from the program's own source by the exact replacements
that tests/student_faults/faults.py gives it; the source's first line then
says what is wrong.  A replacement whose old text is not found exactly once
(the program has changed under it) fails its fault with that text, and the
fault's runs are not made.  Each faulty source goes alone into a student
folder of its own, and grader/check is run on that folder as a teacher runs
it; the program must get the status expected, and the report must say why:
the case or random input that failed, the line that differs, the
sanitizer's or valgrind's report, the compiler's messages.

Run from anywhere: python3 tests/grader_faults.py
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

from student_faults.faults import CATALOGUE, MISTAKES, ONLY_HERE, made

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TESTS)
CHECK = os.path.join(TOP, "grader", "check")

# Few random inputs where the table of cases is what catches the fault.
FEW = "--count=60"
# A g++ that refuses -ftrivial-auto-var-init, as g++ before 12 does; the
# grader's builds find it first on PATH, so it runs without the sandbox,
# which shows the system's own g++.
OLD_GXX = """#!/bin/sh
for word in "$@"; do
    case $word in
    -ftrivial-auto-var-init=*)
        echo "g++: error: unrecognized command-line option '$word'" >&2
        exit 1 ;;
    esac
done
exec /usr/bin/g++ "$@"
"""
# A marked line of the output a program gave, as the report shows it.
ACTUAL = r"actual, \d+ bytes:\n(?:        \| .*\n)*      > \| "


@dataclass
class Run:
    """One grader/check command on a fault and what it must report."""

    flags: list
    # "passed", "failed", "does not compile" or "either" (passed or
    # failed).
    status: str
    # Patterns the report must match somewhere, ^ and $ at every line.
    says: list = field(default_factory=list)
    # Patterns nothing in the report may match.
    never: list = field(default_factory=list)
    # The grader's g++ is one that cannot fill unset values, as before
    # g++ 12 (see OLD_GXX).
    old_gxx: bool = False


@dataclass
class Fault:
    """A fault of MISTAKES and the runs that must catch it (or let it
    pass)."""

    name: str
    runs: list
    # The program it is checked as, when not the first word of its name;
    # the name it is handed in as; the project's own sources beside it.
    program: str = ""
    handed_in_as: str = ""
    beside: list = field(default_factory=list)

    def checked_as(self):
        return self.program or self.name.split(".")[0]


TABLE = [
    # Random inputs must catch it on their own, not only the two cases
    # that do: all of them are run.
    Fault("flat_rate_pay.float_rate", [
        Run([], "failed", [
            r"^FAIL random input \d+$",
            r"^FAIL flat_rate_pay: .*, [1-9]\d* of 300 random inputs failed;",
            ACTUAL + r"Employee·#\d:·\$"])]),
    Fault("flat_rate_pay.loop_past_end", [
        Run([FEW], "failed", [
            r"^FAIL the usual week, all on one line$",
            r"standard output differs at line 9",
            ACTUAL + r"Employee·#6:·\$"])]),
    # The grader fills unset hours with a pattern, so the pays of hours
    # never read are wrong on every machine, and the report says why;
    # valgrind's build leaves them unset and sees them used.
    Fault("flat_rate_pay.hours_not_zeroed", [
        Run([FEW], "failed", [
            r"^FAIL input that ends early leaves the rest at zero$",
            ACTUAL + r"Employee·#3:·\$-0\.00\\n",
            r"^looks like: hours lacks = \{\}, so hours never read are "
            r"unset$"]),
        Run([FEW, "--sanitize"], "failed", [
            r"^FAIL input that ends early leaves the rest at zero$",
            r"^looks like: a value is used before it is given one, or read "
            r"past the end of an array: the grader fills memory a program "
            r"leaves unset with the byte 0xFE \(an int then holds -16843010, "
            r"a double a negative number of over 300 digits\), and this "
            r"output changes with that fill$"]),
        Run(["--valgrind"], "failed", [
            # Shown, or named among those that failed the same way.
            r"input that ends early leaves the rest at zero",
            r"valgrind's memcheck found a memory error",
            r"Conditional jump or move depends on uninitialised value",
            r"exit status 97, expected exit status 0"])]),
    # The total of getTotal left without = 0.0: the fill's huge negative
    # double, whatever the stack held before.
    Fault("drop_lowest.total_not_zeroed", [
        Run([FEW, "--sanitize"], "failed", [
            r"^FAIL four scores on one line$",
            ACTUAL + r"\(\d+ bytes left out\).*dropped·is·-17713367908",
            r"^looks like: a value is used before it is given one",
            r"^FAIL drop_lowest: 16 of 17 cases failed, 2 prompt checks "
            r"passed, 6 of 15 routine checks failed, 60 of 60 random inputs "
            r"failed;",
            # The routine on its own shows the same unset total.
            r"^  getTotal\(scores, 4\) returned -5\.31\d*e303, but 70 \+ 71 "
            r"\+ 72 \+ 74 is 287$"]),
        # Without the fill the total is what the stack held, so only the
        # note is sure: the run may pass or fail.
        Run([FEW, "--no-sandbox"], "either", [
            r"^note: this g\+\+ cannot fill what a program leaves unset "
            r"\(that takes -ftrivial-auto-var-init, from g\+\+ 12 on\), so "
            r"a value used before it is given one may pass or fail by "
            r"chance; --valgrind finds it$"], old_gxx=True)]),
    Fault("parallel_pay.round_by_hand", [
        Run([FEW], "failed", [
            r"^FAIL ties, the held value of 2\.675 and the sign of zero$",
            ACTUAL + r"Employee·#1:·\$10\.13\\n"])]),
    # Right in a pipe with all input at once; only typing one value at a
    # time shows the prompt coming late.
    Fault("parallel_pay.one_read", [
        Run([FEW], "failed", [
            r"^FAIL each prompt shows before its value is typed$",
            r"^  after typing 20, the program waited for more input before "
            r"asking 'Hourly pay rate for employee #1: '$",
            r"^FAIL parallel_pay: \d+ cases passed, 1 of 2 prompt checks "
            r"failed, 60 random inputs passed;"])]),
    # Right in a pipe too; only the rate's prompt on the screen before the
    # hours are typed shows it.
    Fault("parallel_pay.both_prompts_first", [
        Run([FEW], "failed", [
            r"^FAIL each prompt shows before its value is typed$",
            r"^  with nothing typed, the program printed 'Hourly pay rate "
            r"for employee #1: ' as well before it waited for the value: a "
            r"prompt before its turn \(are two values read in one "
            r"statement\?\)$",
            r"^looks like: both prompts are printed, then hours and rate "
            r"read in one statement$",
            r"^FAIL parallel_pay: \d+ cases passed, 1 of 2 prompt checks "
            r"failed, 60 random inputs passed;"])]),
    Fault("parallel_pay.prompt_after_read", [
        Run([FEW], "failed", [
            r"^FAIL each prompt shows before its value is typed$",
            r"^  after typing 20, the program waited for more input before "
            r"asking 'Hourly pay rate for employee #1: '$"])]),
    # Each Windows habit gets its hint.
    # What system("pause") writes is passed over by default, the hint
    # given all the same; a scoring file can count it.
    Fault("pin_compare.system_pause", [
        Run([], "passed", [r'^note: hint: system\("pause"\) waits for a key',
                           r"^ok   pin_compare: 1 case passed, 8 routine checks "
                           r"passed; 10 of 10 points$"])]),
    Fault("pin_compare.return_one", [
        Run([], "failed", [r"^note: hint: main must end with return 0;"])]),
    Fault("drop_lowest.conio", [
        Run([FEW], "does not compile", [
            r"^note: hint: <conio\.h> and getch\(\) come only with Windows"])]),
    Fault("drop_lowest.untied", [
        Run([FEW], "failed", [
            r"^FAIL first prompt shows before any input$",
            r"^note: hint: std::cin\.tie\(nullptr\) stops a read"])]),
    Fault("table_show.crlf", [
        Run([], "failed", [r"^note: hint: the output has CR LF line ends"])]),
    Fault("element_show.debug_line", [
        Run([], "failed", [
            r"^note: hint: the program writes to standard error"])]),
    Fault("file_numbers.eof_loop", [
        Run([FEW], "failed", [
            r"^FAIL values spread over several lines$",
            ACTUAL + r"The·numbers·are:·12·7·-3·45·100·8·0·\\n"])]),
    Fault("element_show.extra_endl", [
        Run([], "failed", [
            r"^FAIL the eight values$",
            r"40·\(no line break at the end\)",
            ACTUAL + r"5·10·15·20·25·30·35·40·\\n"])]),
    # A showValues of the student's own is built in place of the common one.
    Fault("show_values.no_trailing_blank", [
        Run([], "failed", [
            r"^FAIL both arrays$",
            ACTUAL + r"5·10·15·20·25·30·35·40\\n"])],
        program="array_show", handed_in_as="show_values.cpp",
        beside=["array_passing/array_show/array_show.cpp"]),
    Fault("drop_lowest.int_average", [
        Run([FEW], "failed", [
            r"^FAIL four scores on one line$",
            ACTUAL + r".*dropped·is·72\.\\n"])]),
    Fault("drop_lowest.lowest_from_zero", [
        Run([FEW], "failed", [
            r"^FAIL four scores on one line$",
            ACTUAL + r".*dropped·is·95\.7\.\\n"])]),
    Fault("division_sales.quarter_left_out", [
        Run([FEW], "failed", [
            r"^FAIL twelve figures on one line$",
            ACTUAL + r"The·total·sales·for·the·company·are:·"
            r"\$18676\.75\\n"])]),
    # Its output is right: only the sanitizer sees the read past the end.
    # Its whole output is right; testPIN called on its own reads the pair
    # past its count.
    Fault("pin_compare.loop_past_end", [
        Run([], "failed", [
            r"^  testPIN\(pin1, pin1, 7\) read pin1\[7\], but a count of 7 "
            r"gives it elements 0 to 6 only$",
            r"^FAIL pin_compare: 1 case passed, 4 of 8 routine checks "
            r"failed;"]),
        Run(["--sanitize"], "failed", [
            r"^FAIL all three comparisons succeed$",
            r"the sanitizer found a fault in the program",
            r"ERROR: AddressSanitizer: stack-buffer-overflow",
            r"in testPIN\("])]),
    # Undefined behaviour is named as what the sanitizer found, and costs
    # its own share, not a memory error's.  A PIN that matches runs off
    # testPIN's end, which ends the run.
    Fault("pin_compare.no_return", [
        Run(["--sanitize"], "failed", [
            r"^FAIL all three comparisons succeed$",
            r"runtime error: execution reached the end of a value-returning "
            r"function without returning a value$",
            r"^FAIL pin_compare: 1 of 1 case failed, 2 of 8 routine checks "
            r"failed; undefined behaviour found \(a value-returning "
            r"function ended without a return\), which costs 10% of its "
            r"points; 6 of 10 points$"], never=[r"memory error"])]),
    # Its output is right: the weight wraps, and no two digits weigh the
    # same, so only the sanitizer's overflow costs it.
    Fault("pin_compare.weight_overflows", [
        Run(["--sanitize"], "failed", [
            r"runtime error: signed integer overflow: ",
            r"^FAIL pin_compare: 1 of 1 case failed, 8 routine checks "
            r"passed; undefined behaviour found \(signed integer "
            r"overflow\), which costs 10% of its points; 9 of 10 points$"],
            never=[r"memory error"]),
        Run([], "passed", [
            r"^ok   pin_compare: 1 case passed, 8 routine checks passed; "
            r"10 of 10 points$"])]),
    Fault("table_show.misspelt_call", [
        Run([], "does not compile", [
            r"^the compiler's messages:$",
            r"^  \S*table_show\.cpp:\d+:\d+: error: .showarray. was not "
            r"declared in this scope",
            r"^FAIL table_show: does not compile; 0 of 10 points$"])]),
    # The linker's messages name the object of the student's own source,
    # not the temporary one of the grader's machine.
    Fault("pin_compare.definition_differs", [
        Run([], "does not compile", [
            r"^  \S*ld: pin_compare\.o: in function .main':$",
            r"undefined reference to .testPIN\(int const\*, int const\*, "
            r"int\)'$"], never=[r"cc\w{6}\.o"])]),
    # Its whole output is right; a size below 0 becomes a huge count.
    Fault("array_double.unsigned_index", [
        Run([], "failed", [
            r"^warnings \(not counted\):$",
            r"warning: comparison of integer expressions of different "
            r"signedness",
            r"^  doubleArray\(values, -3\) read values\[0\], but a size of "
            r"-3 gives it no element to use$",
            r"^FAIL array_double: 1 case passed, 1 of 5 routine checks "
            r"failed; 8.33 of 10 points$"])]),
]


def summary_status(report, program):
    """The status the summary line gives the program."""
    line = re.search(r"^(ok  |FAIL) %s: (.*)$" % program, report, re.M)
    if line is None:
        return "no summary line"
    if line.group(1) == "ok  ":
        return "passed"
    if line.group(2).startswith("does not compile"):
        return "does not compile"
    return "failed"


def faulty_source(mistake):
    """The faulty source a mistake of MISTAKES makes of its program's own
    source, and None; or None and why it cannot be made."""
    where = ("grader/mistakes.py" if mistake in CATALOGUE.values()
             else "tests/student_faults/faults.py")
    text, why = made(mistake, where)
    if text is None:
        return None, why
    # The first line says what is wrong, for whoever reads the source.
    return "// Fault: %s\n%s" % (mistake.what, text), None


def check_run(fault, run, source):
    """Runs grader/check once on a folder holding the fault's source;
    returns the reasons it did not report what it must."""
    folder = tempfile.mkdtemp(prefix="student-")
    try:
        program = fault.checked_as()
        with open(os.path.join(folder, fault.handed_in_as or program + ".cpp"),
                  "w", encoding="utf-8", newline="") as file:
            file.write(source)
        for path in fault.beside:
            shutil.copy(os.path.join(TOP, path), folder)
        env = None
        if run.old_gxx:
            tools = os.path.join(folder + ".tools")
            os.mkdir(tools)
            with open(os.path.join(tools, "g++"), "w") as file:
                file.write(OLD_GXX)
            os.chmod(os.path.join(tools, "g++"), 0o755)
            env = dict(os.environ, PATH=tools + os.pathsep
                       + os.environ.get("PATH", ""))
        try:
            done = subprocess.run(
                [CHECK, folder, "--program", program] + run.flags,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, timeout=600, env=env)
        except subprocess.TimeoutExpired:
            return ["grader/check took more than 600 s"]
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(folder + ".tools", ignore_errors=True)
    report = done.stdout.decode("utf-8", "replace")
    reasons = []
    status = summary_status(report, program)
    if run.status == "either":
        if status not in ("passed", "failed"):
            reasons.append("the program %s, expected it to pass or fail"
                           % status)
    elif status != run.status:
        reasons.append("the program %s, expected %s" % (status, run.status))
    want_exit = {"passed": 0, "failed": 1}.get(status) \
        if run.status == "either" else 0 if run.status == "passed" else 1
    if done.returncode != want_exit:
        reasons.append("exit status %d, expected %d"
                       % (done.returncode, want_exit))
    for pattern in run.says:
        if not re.search(pattern, report, re.M):
            reasons.append("nothing in the report matches /%s/" % pattern)
    for pattern in run.never:
        if re.search(pattern, report, re.M):
            reasons.append("the report matches /%s/" % pattern)
    if reasons:
        reasons.append("its report:\n" + shown(report))
    return reasons


def shown(report, lines=40, indent="  "):
    cut = report.splitlines()
    text = "\n".join(indent + line for line in cut[:lines])
    if len(cut) > lines:
        text += "\n%s(%d more lines)" % (indent, len(cut) - lines)
    return text


def indented(text):
    return "  " + text.replace("\n", "\n  ")


def main():
    has_valgrind = shutil.which("valgrind") is not None
    # Every faulty source is made first; a fault whose source cannot be
    # made fails with the reason, and its runs are not made.
    sources, unmade = {}, {}
    for fault in TABLE:
        if fault.name in MISTAKES:
            source, reason = faulty_source(MISTAKES[fault.name])
        else:
            source, reason = None, "tests/student_faults/faults.py has no " \
                "such fault"
        if source is None:
            unmade[fault.name] = reason
        else:
            sources[fault.name] = source
    jobs = []
    for fault in TABLE:
        if fault.name in unmade:
            continue
        for run in fault.runs:
            if "--valgrind" in run.flags and not has_valgrind:
                print("note: %s %s not checked: valgrind is not installed"
                      % (fault.name, " ".join(run.flags)))
                continue
            jobs.append((fault, run))
    # The runs under valgrind are the slowest: they go first.
    jobs.sort(key=lambda job: "--valgrind" not in job[1].flags)
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        found = dict(zip([id(run) for _, run in jobs],
                         pool.map(lambda job: check_run(
                             *job, sources[job[0].name]), jobs)))
    passed = failed = 0
    for fault in TABLE:
        if fault.name in unmade:
            failed += 1
            print("FAIL %s" % fault.name)
            print(indented(unmade[fault.name]))
            continue
        runs = [run for run in fault.runs if id(run) in found]
        if not runs:
            continue
        if any(found[id(run)] for run in runs):
            failed += 1
            print("FAIL %s" % fault.name)
            for run in runs:
                if found[id(run)]:
                    print(indented(" ".join(["grader/check FOLDER --program",
                                             fault.checked_as()]
                                            + run.flags) + ":"))
                    for reason in found[id(run)]:
                        print(indented(indented(reason)))
        else:
            passed += 1
            print("ok   %s" % fault.name)
    # A fault here that nothing runs would go unchecked without a word (the
    # catalogue's are all checked by tests/grader_mistakes.py).
    for name in sorted(set(ONLY_HERE) - {fault.name for fault in TABLE}):
        failed += 1
        print("FAIL %s" % name)
        print(indented("tests/grader_faults.py has no runs for it"))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
