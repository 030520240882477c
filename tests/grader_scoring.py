#!/usr/bin/env python3
"""Checks how grader/check weighs what it finds: a near miss earns its
share and --exact takes it away, an exact pass earns the whole, a memory
error costs its share whether the output is right or not, --sanitize and
--valgrind run together, a scoring file changes the points and a bad one
is refused, and a learner's own source is built with the sanitizers,
its report stopping after the first few ways of failing.

Each fault is made at test time from the project's own source (from the
grader's catalogue or tests/student_faults/faults.py) and handed in alone,
in a folder of its own.

Run from anywhere: python3 tests/grader_scoring.py [WORD ...]
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

from student_faults.faults import MISTAKES, Mistake, made
from programs import FOLDERS

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TESTS)
CHECK = os.path.join(TOP, "grader", "check")
FEW = "--count=20"

# One fault made of several: prompts left in the buffer, the lowest
# started at 0, a line on standard error, and no line break at the end when
# a score is below 0, so that it fails in more ways than a learner's
# report shows.
MANY_WAYS = Mistake(
    "test_scores/drop_lowest/drop_lowest.cpp", "fails in four ways",
    MISTAKES["drop_lowest.untied"].edits
    + MISTAKES["drop_lowest.lowest_from_zero"].edits
    + [("    return lowest;\n", "    std::cerr << lowest << \"\\n\";\n"
        "    return lowest;\n"),
       ('<< average << ".\\n";',
        '<< average << (lowest < 0 ? "." : ".\\n");')])


# A learner who named doubleArray otherwise, and started its loop at 1.
RENAMED = Mistake(
    "array_passing/array_double/array_double.cpp", "renamed, from one",
    [("void doubleArray(int nums[], int size);\n",
      "void multiplyArray(int nums[], int size);\n"),
     ("    doubleArray(set, ARR_LEN);", "    multiplyArray(set, ARR_LEN);"),
     ("void doubleArray(int nums[], int size)\n",
      "void multiplyArray(int nums[], int size)\n")]
    + MISTAKES["array_double.loop_from_one"].edits)


# A prompt with a word left out, and nothing else wrong.
PROMPT_WORD = Mistake(
    "payroll/parallel_pay/parallel_pay.cpp", "a word left out of a prompt",
    [('"Hourly pay rate for employee #"', '"Hourly rate for employee #"')])
# Ends every run with a crash, after the right output.
CRASHES = Mistake(
    "payroll/flat_rate_pay/flat_rate_pay.cpp", "aborts at the end",
    [("#include <cerrno>\n", "#include <cerrno>\n#include <cstdlib>\n"),
     ("    return 0;\n}", "    std::abort();\n}")])
# The last employee left out, and a crash when the rate is 0 (as where
# the input ends early): two ways of failing, at the same line.
CRASHES_SOMETIMES = Mistake(
    "payroll/flat_rate_pay/flat_rate_pay.cpp", "crashes on a rate of 0",
    MISTAKES["flat_rate_pay.loop_one_short"].edits
    + [("#include <cerrno>\n", "#include <cerrno>\n#include <cstdlib>\n"),
       ("    return 0;\n}", "    if (payRate == 0.0) {\n        std::abort();"
        "\n    }\n    return 0;\n}")])
# Waits for a key as a Windows console program does.
PAUSES = Mistake(
    "pin_check/pin_compare/pin_compare.cpp", "system(\"pause\") at the end",
    [("#include <cstring>\n", "#include <cstdlib>\n#include <cstring>\n"),
     ("    return 0;\n}", "    system(\"pause\");\n    return 0;\n}")])
# Made in a Visual Studio 2015 project.
TARGETVER = Mistake(
    "pin_check/pin_compare/pin_compare.cpp", "targetver.h included",
    [("#include <cstring>\n", "#include <cstring>\n#include \"targetver.h\"\n")])


def source(fault):
    text, why = made(MISTAKES[fault] if isinstance(fault, str) else fault)
    assert text is not None, why
    return text


# (what is checked, program, fault or None for the project's own source,
# flags, a file of scoring to give with --scoring or None, exit status,
# patterns the report must match, patterns it must not match).  A folder
# is checked where the flags hold no "one:", else the one source.
TABLE = [
    ("an exact pass earns the whole", "element_show", None, [], None, 0,
     [r"^ok   element_show: 1 case passed, 3 routine checks passed; 10 of "
      r"10 points$"], []),
    ("a final line break too many is a near miss, half a check",
     "element_show", "element_show.extra_endl", [], None, 1,
     [r"^  a near miss: it differs only in the line breaks at its end, so "
      r"it counts half of a check \(--exact counts it as failed\)$",
      r"^FAIL element_show: 1 of 1 case failed, 3 routine checks passed; 1 "
      r"near miss, each counted half; 8\.75 of 10 points$"], []),
    ("--exact counts a near miss as failed", "element_show",
     "element_show.extra_endl", ["--exact"], None, 1,
     [r"^FAIL element_show: 1 of 1 case failed, 3 routine checks passed; "
      r"7\.5 of 10 points$"],
     [r"near miss"]),
    ("a debugging line on standard error is a near miss", "element_show",
     "element_show.debug_line", [], None, 1,
     [r"^  a near miss: it differs only in extra text on standard error",
      r"; 8\.75 of 10 points$"], []),
    ("blanks left out of the output are a near miss", "table_show",
     "table_show.no_trailing_blank", [], None, 1,
     # showArray on its own leaves the blanks out too: three of its calls
     # near misses, and two that print nothing right.
     [r"^  a near miss: it differs only in blanks,",
      r"; 4 near misses, each counted half; 6\.67 of 10 points$"], []),
    ("a wrong value is no near miss", "drop_lowest",
     "drop_lowest.lowest_from_zero", [FEW], None, 1,
     [r"^FAIL drop_lowest: 5 of 17 cases failed, 2 prompt checks passed, "],
     [r"near miss"]),
    # The sanitized run goes on after the report, so the output is right
    # and only the memory error's share is lost.
    ("a read past the end under --sanitize costs a quarter",
     "pin_compare", "pin_compare.loop_past_end", ["--sanitize"], None, 1,
     [r"ERROR: AddressSanitizer: stack-buffer-overflow",
      r"^FAIL pin_compare: 1 of 1 case failed, 4 of 8 routine checks "
      r"failed; a memory error found, which costs 25% of its points; 4\.17 "
      r"of 10 points$"], []),
    # The sanitized pass sees the hours' fill in the pay; valgrind's pass,
    # built without the fill, sees them unset.
    ("--sanitize --valgrind: valgrind's own pass sees unset hours",
     "flat_rate_pay", "flat_rate_pay.hours_not_zeroed",
     ["--sanitize", "--valgrind", FEW], None, 1,
     [r"^looks like: a value is used before it is given one",
      r"^FAIL input that ends early leaves the rest at zero$",
      r"^FAIL valgrind: ",
      r"Conditional jump or move depends on uninitialised value",
      r"--valgrind --case '",
      r"; a memory error found, which costs 25% of its points; 4\.24 of 10 "
      r"points$"], [r"--sanitize --valgrind --case"]),
    ("a scoring file sets the points and the near miss's share",
     "element_show", "element_show.extra_endl", [],
     {"points_per_program": 20, "near_miss_share": 0.25}, 1,
     [r"counts 25% of a check",
      r"^FAIL element_show: .*; 16\.25 of 20 points$",
      r"^0 passed, 1 failed, 0 missing; 16\.25 of 20 points$"], []),
    ("a scoring file sets one program's points", "element_show",
     "element_show.extra_endl", [], {"points": {"element_show": 30}}, 1,
     [r"^FAIL element_show: .*; 26\.25 of 30 points$"], []),
    ("a scoring file's points for no program are refused", "element_show",
     None, [], {"points": {"element_shows": 30}}, 2,
     [r"points names no program element_shows; the programs are: "
      r"flat_rate_pay, "], []),
    ("a scoring file can leave the random inputs out", "drop_lowest",
     "drop_lowest.lowest_from_zero", [], {"checks": {"random inputs": False}},
     1, [r"^FAIL drop_lowest: 5 of 17 cases failed, 2 prompt checks "
         r"passed, 5 of 15 routine checks failed; 7\.06 of 10 points$"],
     [r"random input"]),
    ("a scoring file with a setting misspelt is refused", "element_show",
     None, [], {"near_miss": 0.5}, 2,
     [r"^check: --scoring: .*: no setting named 'near_miss'; the settings "
      r"are: points_per_program, points, cases_share, near_miss_share, "
      r"memory_error_share, undefined_behaviour_share, "
      r"prompt_slip_share, prompts_alone, "
      r"forgive_pause, checks$"], [r"^---"]),
    ("a scoring file's switch that is not true or false is refused",
     "element_show", None, [], {"prompts_alone": 1}, 2,
     [r"^check: --scoring: .*: prompts_alone must be true or false$"], []),
    # Marks a teacher can defend, and set.
    ("a word left out of a prompt is a prompt slip, counted half",
     "parallel_pay", PROMPT_WORD, [FEW], None, 1,
     [r"^  a prompt slip: it differs only in the words of its prompts, so "
      r"it counts half of a check$",
      r"^FAIL parallel_pay: .*; 28 prompt slips, each counted half; 5 of 10 "
      r"points$"], []),
    ("a scoring file can count a prompt slip as failed", "parallel_pay",
     PROMPT_WORD, [FEW], {"prompt_slip_share": 0}, 1,
     [r"^FAIL parallel_pay: .*; 0 of 10 points$"], [r"prompt slip"]),
    ("a program that crashes on every run earns nothing for its prompts",
     "flat_rate_pay", CRASHES, [FEW], None, 1,
     [r"^FAIL flat_rate_pay: 18 of 18 cases failed, 2 prompt checks passed, "
      r"20 of 20 random inputs failed; 0 of 10 points$"],
     [r"^FAIL first prompt"]),
    ("a scoring file can let the prompt checks count alone",
     "flat_rate_pay", CRASHES, [FEW], {"prompts_alone": True}, 1,
     [r"^FAIL flat_rate_pay: .*; 0\.7 of 10 points$"], []),
    ('system("pause") keeps a right program its points, and its hint',
     "pin_compare", PAUSES, [], None, 0,
     [r"^ok   pin_compare: 1 case passed, 8 routine checks passed; 10 of 10 "
      r"points$",
      r'^note: hint: system\("pause"\) waits for a key'],
     [r"take the lines that debug it out"]),
    ('a scoring file can count what system("pause") writes',
     "pin_compare", PAUSES, [], {"forgive_pause": False}, 1,
     [r"^  a near miss: it differs only in extra text on standard error",
      r"^FAIL pin_compare: 1 of 1 case failed, 8 routine checks passed; 1 "
      r"near miss, each counted half; 9\.44 of 10 points$",
      r'^note: hint: system\("pause"\) waits for a key'],
     [r"take the lines that debug it out"]),
    ("a crash is not grouped with a wrong line at the same place",
     "flat_rate_pay", CRASHES_SOMETIMES, [FEW], None, 1,
     [r"^FAIL the usual week, all on one line$",
      r"^  ended by signal 6 \(SIGABRT\), expected exit status 0$"], []),
    ("targetver.h gets a hint", "pin_compare", TARGETVER, [], None, 1,
     [r"^FAIL pin_compare: does not compile",
      r"^note: hint: targetver\.h and SDKDDKVer\.h come with a Visual "
      r"Studio project"], []),
    ("a scoring file with a share above 1 is refused", "element_show",
     None, [], {"cases_share": 7}, 2,
     [r"cases_share must be a number from 0 to 1"], []),
    # A learner's own source, checked alone.
    # Its runs are made without symbolizing; the report shown is made
    # again with it, and keeps to what helps mend the program.
    ("one source is built with the sanitizers", "pin_compare",
     "pin_compare.loop_past_end", ["one:"], None, 1,
     [r"ERROR: AddressSanitizer: stack-buffer-overflow",
      r"^      \|     #0 0x[0-9a-f]+ in testPIN\(int const\*, int const\*, "
      r"int\) .*/pin_compare\.cpp:\d+$",
      r"^looks like: testPIN loops to index <= size, one digit past the "
      r"arrays$"], [r"hint: main must end with return 0",
                    r"HINT: this may be a false positive", r"^runs are "]),
    ("a mistake is named with the learner's own name for the routine",
     "array_double", RENAMED, ["one:"], None, 1,
     [r"^looks like: the loop in multiplyArray starts at i = 1, so the "
      r"first value is not doubled$"], [r"doubleArray starts"]),
    # Its whole output is right then; the routine checks' own pages find
    # the read past the end.
    ("--no-sanitize builds it without them", "pin_compare",
     "pin_compare.loop_past_end", ["one:", "--no-sanitize"], None, 1,
     [r"^FAIL pin_compare: 1 case passed, 4 of 8 routine checks failed; "
      r"5\.56 of 10 points$"],
     [r"^checked:", r"AddressSanitizer"]),
    ("all passed: what else was checked, and what not", "drop_lowest",
     None, ["one:", FEW], None, 0,
     [r"^checked: 17 cases of the table, its prompts, as a keyboard sees "
      r"them, 20 random inputs against the model, built with the "
      r"sanitizers, which found no memory error or undefined behaviour in "
      r"those runs, and 15 calls of its routines on their own, each array "
      r"right against memory it may not touch; not checked: uninitialised "
      r"values that leave the "
      r"output as it is, which only valgrind sees \(add --valgrind\), and "
      r"inputs none of these runs gave$"], []),
    ("a learner's report stops after three ways of failing",
     "drop_lowest", MANY_WAYS, ["one:", FEW], None, 1,
     [r"^\(2 more ways of failing not shown; to see them all:\n  .*/check "
      r"drop_lowest .*/drop_lowest\.cpp --count=20 --all\)$"], []),
    ("--all shows every way", "drop_lowest", MANY_WAYS,
     ["one:", FEW, "--all"], None, 1, [r"^FAIL "], [r"more way"]),
]


def run(case, root):
    (what, program, fault, flags, scoring, status, says, never) = case
    folder = tempfile.mkdtemp(dir=root)
    path = os.path.join(folder, program + ".cpp")
    if fault is None:
        shutil.copy(os.path.join(TOP, FOLDERS[program], program + ".cpp"),
                    path)
    else:
        with open(path, "w", encoding="utf-8") as f:
            f.write(source(fault))
    words = [CHECK]
    flags = list(flags)
    if "one:" in flags:
        flags.remove("one:")
        words += [program, path]
    else:
        words += [folder, "--program", program]
    if scoring is not None:
        policy = os.path.join(root, "scoring-%s.json" % id(case))
        with open(policy, "w", encoding="utf-8") as f:
            json.dump(scoring, f)
        words.append("--scoring=" + policy)
    done = subprocess.run(words + flags, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=900, cwd=folder)
    report = done.stdout.decode("utf-8", "replace")
    problems = []
    if done.returncode != status:
        problems.append("exit status %d, expected %d" % (done.returncode,
                                                         status))
    for pattern in says:
        if not re.search(pattern, report, re.M):
            problems.append("nothing in the report matches /%s/" % pattern)
    for pattern in never:
        if re.search(pattern, report, re.M):
            problems.append("the report matches /%s/" % pattern)
    if problems:
        cut = report.splitlines()
        problems.append("the command: %s\nits report:\n%s" % (
            " ".join(words + flags), "\n".join(
                "  " + line for line in cut[:60])))
    return problems


def main():
    # Words given pick the cases whose names hold them.
    table = [case for case in TABLE
             if all(word in case[0] for word in sys.argv[1:])]
    root = tempfile.mkdtemp(prefix="grader-scoring-")
    try:
        with ThreadPoolExecutor(max_workers=2) as pool:
            found = list(pool.map(lambda case: run(case, root), table))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    failed = 0
    for case, problems in zip(table, found):
        if problems:
            failed += 1
            print("FAIL %s" % case[0])
            for problem in problems:
                print("  " + problem.replace("\n", "\n  "))
        else:
            print("ok   %s" % case[0])
    print("%d passed, %d failed" % (len(table) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
