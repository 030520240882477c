#!/usr/bin/env python3
"""Unit tests of grader/scoring.py: the scoring a grader run starts with,
what a teacher's scoring file changes (and what it leaves as it was),
each value it refuses, with the words it refuses it in, and a table of
what a program's checks score under a policy.

Run from anywhere: python3 tests/unit_scoring.py
"""

import os
import shutil
import sys
import tempfile

import units
from units import same

import reports  # noqa: E402 (made importable by units)
import scoring  # noqa: E402
from grading import Check, ProgramResult  # noqa: E402
from programs import PROGRAMS  # noqa: E402
from records import (CASE, FAILED, MISSING, NOTHING_HANDED_IN,  # noqa: E402
                     NO_BUILD, NOT_GRADED, NOT_STARTED, PASSED, PROMPT,
                     RANDOM, ROUTINE, TIMED_OUT, Failure, Seen)

ROOT = tempfile.mkdtemp(prefix="unit-scoring-")


def written(text, name="scoring.json", encoding="utf-8"):
    """A scoring file holding `text`, in a folder of its own."""
    path = os.path.join(tempfile.mkdtemp(dir=ROOT), name)
    with open(path, "w", encoding=encoding) as f:
        f.write(text)
    return path


def loaded(text, **how):
    """The scoring after a teacher's file holding `text`."""
    policy = scoring.Policy()
    policy.load(written(text, **how))
    return policy


def refusal(text, **how):
    """What loading a file holding `text` is refused with, its path put
    as FILE; None when it is taken."""
    path = written(text, **how)
    try:
        scoring.Policy().load(path)
    except ValueError as error:
        return str(error).replace(path, "FILE")
    return None


def defaults():
    policy = scoring.Policy()
    return (same("each program's points",
                 {p: policy.of(p) for p in PROGRAMS},
                 {p: 10 for p in PROGRAMS})
            + same("every program together", policy.total(PROGRAMS),
                   10 * len(PROGRAMS))
            + same("the shares", [policy.cases_share, policy.near_miss_share,
                                  policy.memory_error_share,
                                  policy.undefined_behaviour_share,
                                  policy.prompt_slip_share],
                   [0.7, 0.5, 0.25, 0.1, 0.5])
            + same("the switches", [policy.prompts_alone,
                                    policy.forgive_pause], [False, True])
            + same("the checks", policy.checks,
                   {"prompts": True, "routines": True,
                    "random inputs": True}))


def teachers_values():
    """A teacher's values replace the defaults; what the file leaves out
    keeps its default, one program's points beat the points of each."""
    policy = loaded('{"points_per_program": 20, "points": {"division_sales":'
                    ' 30, "pin_compare": 2.5}, "near_miss_share": 0, '
                    '"cases_share": 1, "forgive_pause": false, '
                    '"checks": {"random inputs": false}}')
    return (same("division_sales", policy.of("division_sales"), 30)
            + same("pin_compare", policy.of("pin_compare"), 2.5)
            + same("array_show", policy.of("array_show"), 20)
            + same("every program together", policy.total(PROGRAMS),
                   (len(PROGRAMS) - 2) * 20 + 30 + 2.5)
            + same("the shares", [policy.cases_share, policy.near_miss_share,
                                  policy.memory_error_share,
                                  policy.undefined_behaviour_share,
                                  policy.prompt_slip_share],
                   [1, 0, 0.25, 0.1, 0.5])
            + same("the switches", [policy.prompts_alone,
                                    policy.forgive_pause], [False, False])
            + same("the checks", policy.checks,
                   {"prompts": True, "routines": True,
                    "random inputs": False}))


def an_empty_object_keeps_defaults():
    policy = loaded("{}")
    return (same("points", policy.of("table_show"), 10)
            + same("near_miss_share", policy.near_miss_share, 0.5))


def the_projects_own_file():
    """grader/scoring.json read as a teacher's file changes nothing."""
    policy = scoring.Policy()
    policy.load(scoring.DEFAULT)
    fresh = scoring.Policy()
    return same("the settings", vars(policy), vars(fresh))


SETTINGS = ("points_per_program, points, cases_share, near_miss_share, "
            "memory_error_share, undefined_behaviour_share, "
            "prompt_slip_share, prompts_alone, "
            "forgive_pause, checks")
ABOVE_0 = "FILE: points_per_program must be a number above 0"
OBJECT_OF = ("FILE: points must be an object of programs' names and "
             "numbers above 0")
CHECKS = ('FILE: checks takes "prompts", "routines" and "random inputs", '
          'each true or false')

# (what the file holds, what it is refused with).
REFUSED = [
    ('{"near_miss": 0.5}',
     "FILE: no setting named 'near_miss'; the settings are: " + SETTINGS),
    ('{"Points_per_program": 5}',
     "FILE: no setting named 'Points_per_program'; the settings are: "
     + SETTINGS),
    ('{"points_per_program": 0}', ABOVE_0),
    ('{"points_per_program": -5}', ABOVE_0),
    ('{"points_per_program": "10"}', ABOVE_0),
    ('{"points_per_program": true}', ABOVE_0),
    ('{"points_per_program": null}', ABOVE_0),
    ('{"points": {"element_shows": 30}}',
     "FILE: points names no program element_shows; the programs are: "
     + ", ".join(PROGRAMS)),
    ('{"points": {"table_show": 5, "b": 1, "a": 1}}',
     "FILE: points names no program a, b; the programs are: "
     + ", ".join(PROGRAMS)),
    ('{"points": {"element_show": 0}}', OBJECT_OF),
    ('{"points": {"element_show": false}}', OBJECT_OF),
    ('{"points": [["element_show", 5]]}', OBJECT_OF),
    ('{"points": 5}', OBJECT_OF),
    ('{"cases_share": 7}', "FILE: cases_share must be a number from 0 to 1"),
    ('{"near_miss_share": -0.1}',
     "FILE: near_miss_share must be a number from 0 to 1"),
    ('{"memory_error_share": "0.25"}',
     "FILE: memory_error_share must be a number from 0 to 1"),
    ('{"undefined_behaviour_share": 1.5}',
     "FILE: undefined_behaviour_share must be a number from 0 to 1"),
    ('{"undefined_behaviour_share": null}',
     "FILE: undefined_behaviour_share must be a number from 0 to 1"),
    ('{"prompt_slip_share": true}',
     "FILE: prompt_slip_share must be a number from 0 to 1"),
    ('{"cases_share": NaN}', "FILE: cases_share must be a number from 0 to 1"),
    # Python's json takes NaN and Infinity, which no score can be.
    ('{"points_per_program": NaN}', ABOVE_0),
    ('{"points_per_program": Infinity}', ABOVE_0),
    ('{"points": {"element_show": Infinity}}', OBJECT_OF),
    ('{"prompts_alone": 1}', "FILE: prompts_alone must be true or false"),
    ('{"forgive_pause": "no"}', "FILE: forgive_pause must be true or false"),
    ('{"checks": ["prompts"]}', "FILE: checks must be an object"),
    ('{"checks": {"prompt": false}}', CHECKS),
    ('{"checks": {"random inputs": 0}}', CHECKS),
    ('[{"points_per_program": 5}]', "FILE: the scoring is one JSON object"),
    ('"points_per_program"', "FILE: the scoring is one JSON object"),
]

# (what the file holds, how the refusal starts).
NOT_JSON = [
    ('{"points_per_program": 5,}', "FILE is not JSON: "),
    ("points_per_program = 5\n", "FILE is not JSON: "),
    ("", "FILE is not JSON: "),
]


def refused(text, want):
    return same("the refusal of %s" % text, refusal(text), want)


def not_json(text, start):
    said = refusal(text) or ""
    return same("the start of the refusal of %r" % text,
                said[:len(start)], start)


def a_byte_order_mark():
    """Notepad may save the file with a byte order mark before its
    first brace."""
    return same("the refusal", refusal('{"cases_share": 0.5}',
                                       encoding="utf-8-sig"), None)


def an_unreadable_file():
    path = os.path.join(ROOT, "no such file.json")
    try:
        scoring.Policy().load(path)
    except ValueError as error:
        return same("the refusal", str(error),
                    "cannot read %s: No such file or directory" % path)
    return ["a file that is not there was taken"]


OVERFLOW = "signed integer overflow"
NO_RETURN = "a value-returning function ended without a return"
# What a sanitizer found in a check's run, as its Seen records it: (a
# memory error, the kinds of undefined behaviour, the output right).
TOOLS = {
    "ub": (False, (OVERFLOW,), True),
    "ub wrong": (False, (OVERFLOW,), False),
    "no return": (False, (NO_RETURN,), True),
    "both": (True, (OVERFLOW,), True),
}


def checks(*counts):
    """Checks made by hand: (kind, how, count) each, `how` one of "pass",
    "fail", "near" (a near miss), "slip" (a prompt slip), "tool" (right
    output where a sanitizer reported a memory error), one of TOOLS
    and "skip"."""
    made = []
    for kind, how, count in counts:
        for n in range(count):
            check = Check("%s %s %d" % (kind, how, n), kind)
            if how != "pass":
                check.failure = Failure()
            if how == "near":
                check.near = "blanks"
            elif how == "slip":
                check.slip = True
            elif how == "tool":
                check.seen, check.output_right = Seen(b"", 0, True), True
            elif how in TOOLS:
                memory, undefined, right = TOOLS[how]
                check.seen = Seen(b"", 0, True, memory=memory,
                                  undefined=undefined)
                check.output_right = right
            elif how == "skip":
                check.failure, check.skipped = None, "skipped: timed out"
            made.append(check)
    return made


def policy(text="{}"):
    return loaded(text)


# (what, the scoring file, the program, its status, its checks, its
# points).
SCORES = [
    ("all passed", "{}", "drop_lowest", PASSED,
     [(CASE, "pass", 17), (PROMPT, "pass", 2), (ROUTINE, "pass", 15),
      (RANDOM, "pass", 300)], 10),
    ("half the cases, every random input", "{}", "drop_lowest", FAILED,
     [(CASE, "pass", 5), (CASE, "fail", 5), (RANDOM, "pass", 10)], 6.5),
    ("every case, half the random inputs", "{}", "drop_lowest", FAILED,
     [(CASE, "pass", 4), (RANDOM, "pass", 5), (RANDOM, "fail", 5)], 8.5),
    ("right output, a memory error", "{}", "drop_lowest", FAILED,
     [(CASE, "pass", 1), (CASE, "tool", 1)], 7.5),
    ("a memory error costs nothing at share 0",
     '{"memory_error_share": 0}', "drop_lowest", FAILED,
     [(CASE, "pass", 1), (CASE, "tool", 1)], 10),
    ("a near miss counts half", "{}", "array_show", FAILED,
     [(CASE, "pass", 1), (CASE, "near", 1)], 7.5),
    ("a near miss counts nothing with --exact's share",
     '{"near_miss_share": 0}', "array_show", FAILED,
     [(CASE, "pass", 1), (CASE, "near", 1)], 5),
    ("a prompt slip counts half", "{}", "drop_lowest", FAILED,
     [(CASE, "pass", 1), (PROMPT, "slip", 1)], 7.5),
    ("prompts earn nothing beside cases that earn nothing", "{}",
     "drop_lowest", FAILED, [(CASE, "fail", 2), (PROMPT, "pass", 1)], 0),
    ("prompts earn alone where the scoring says so",
     '{"prompts_alone": true}', "drop_lowest", FAILED,
     [(CASE, "fail", 2), (PROMPT, "pass", 1)], 3.33),
    ("a routine's calls earn whatever the cases do", "{}", "drop_lowest",
     FAILED, [(CASE, "fail", 2), (ROUTINE, "pass", 2)], 5),
    ("a skipped check counts as failed", "{}", "array_show", TIMED_OUT,
     [(CASE, "pass", 1), (CASE, "skip", 1)], 5),
    ("one program's own points", '{"points": {"division_sales": 20}}',
     "division_sales", FAILED, [(CASE, "pass", 1), (CASE, "fail", 1)], 10),
    ("the cases' share the whole", '{"cases_share": 1}', "drop_lowest",
     FAILED, [(CASE, "pass", 3), (RANDOM, "fail", 3)], 10),
    ("random inputs alone are the whole", "{}", "drop_lowest", PASSED,
     [(RANDOM, "pass", 1)], 10),
] + [
    ("%s scores nothing, whatever passed" % status, "{}", "drop_lowest",
     status, [(CASE, "pass", 3)], 0)
    for status in (MISSING, NOTHING_HANDED_IN, NO_BUILD, NOT_STARTED,
                   NOT_GRADED)]


MEMORY_WORDS = "; a memory error found, which costs 25% of its points"
UB_WORDS = ("; undefined behaviour found (%s), which costs %s of its "
            "points")

# What a sanitizer's findings cost a program and how its summary line
# names them: (what, the scoring file, its checks, its points, how its
# summary line ends after the count of cases).  With both a memory error
# and undefined behaviour, each cost is a share of what the other leaves.
TOOL_COSTS = [
    ("a memory error only", "{}", [(CASE, "pass", 1), (CASE, "tool", 1)],
     7.5, MEMORY_WORDS + "; 7.5 of 10 points"),
    ("undefined behaviour only", "{}", [(CASE, "pass", 1), (CASE, "ub", 1)],
     9, UB_WORDS % (OVERFLOW, "10%") + "; 9 of 10 points"),
    ("undefined behaviour where the output is wrong too", "{}",
     [(CASE, "pass", 1), (CASE, "ub wrong", 1)], 4.5,
     UB_WORDS % (OVERFLOW, "10%") + "; 4.5 of 10 points"),
    ("both in one run", "{}", [(CASE, "pass", 1), (CASE, "both", 1)], 6.75,
     MEMORY_WORDS + UB_WORDS % (OVERFLOW, "10%") + "; 6.75 of 10 points"),
    ("both in other runs, two kinds each named once", "{}",
     [(CASE, "tool", 1), (CASE, "ub", 2), (CASE, "no return", 1)], 6.75,
     MEMORY_WORDS + UB_WORDS % (OVERFLOW + " and " + NO_RETURN, "10%")
     + "; 6.75 of 10 points"),
    ("a teacher's share", '{"undefined_behaviour_share": 0.5}',
     [(CASE, "pass", 1), (CASE, "ub", 1)], 5,
     UB_WORDS % (OVERFLOW, "half") + "; 5 of 10 points"),
    ("undefined behaviour costs nothing at share 0",
     '{"undefined_behaviour_share": 0}', [(CASE, "ub", 1)], 10,
     UB_WORDS % (OVERFLOW, "0%") + "; 10 of 10 points"),
    ("both cost all at shares of 1",
     '{"undefined_behaviour_share": 1, "memory_error_share": 1}',
     [(CASE, "both", 1)], 0,
     MEMORY_WORDS.replace("25%", "100%") + UB_WORDS % (OVERFLOW, "100%")
     + "; 0 of 10 points"),
]


def tool_cost(text, counts, want, words):
    found = result(text, "drop_lowest", FAILED, counts)
    line = reports.summary_line(found)
    return (same("the points", scoring.score(found), want)
            + same("the summary line's end", line[line.index(";"):], words))


def result(text, program, status, counts):
    return ProgramResult(program, status=status, checks=checks(*counts),
                         policy=policy(text))


def scored(text, program, status, counts, want):
    return same("the points", scoring.score(result(
        text, program, status, counts)), want)


def every_program():
    """A student who passed every program has each program's points, for
    however many programs there are."""
    results = [result("{}", p, PASSED, [(CASE, "pass", 1)])
               for p in PROGRAMS]
    return (same("the student's points", scoring.student_score(results),
                 10 * len(PROGRAMS))
            + same("what they are worth", scoring.worth_of(results),
                   10 * len(PROGRAMS)))


def gradescope_parts():
    """Gradescope's two tests of a program with random inputs: the cases'
    share of the points and the random inputs' share."""
    half = result("{}", "drop_lowest", FAILED,
                  [(CASE, "pass", 5), (CASE, "fail", 5),
                   (RANDOM, "pass", 10)])
    return (same("split", scoring.split(half, True), (3.5, 7.0, 3.0, 3.0))
            + same("whole", scoring.split(half, False),
                   (6.5, 10, None, None)))


CASES = (
    [("score: %s" % what, lambda c=(t, p, s, k, w): scored(*c))
     for what, t, p, s, k, w in SCORES]
    + [("a sanitizer's findings: %s" % what,
        lambda c=(t, k, w, words): tool_cost(*c))
       for what, t, k, w, words in TOOL_COSTS]
    + [("every program's points together", every_program),
       ("Gradescope's two parts of a program", gradescope_parts)]
    + [("the defaults", defaults),
     ("a teacher's values, the rest kept", teachers_values),
     ("an empty object keeps the defaults", an_empty_object_keeps_defaults),
     ("the project's own file as a teacher's", the_projects_own_file),
     ("a file that is not there is refused", an_unreadable_file),
     ("a byte order mark is taken", a_byte_order_mark)]
    + [("refused: %s" % text, lambda c=(text, want): refused(*c))
       for text, want in REFUSED]
    + [("refused as not JSON: %r" % text,
        lambda c=(text, start): not_json(*c)) for text, start in NOT_JSON])

if __name__ == "__main__":
    try:
        status = units.run(CASES)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
    sys.exit(status)
