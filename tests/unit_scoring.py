#!/usr/bin/env python3
"""Unit tests of grader/scoring.py: the scoring a grader run starts with,
what a teacher's scoring file changes (and what it leaves as it was), and
each value it refuses, with the words it refuses it in.

Run from anywhere: python3 tests/unit_scoring.py
"""

import os
import shutil
import sys
import tempfile

import units
from units import same

import scoring  # noqa: E402 (made importable by units)
from programs import PROGRAMS  # noqa: E402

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
                                  policy.prompt_slip_share],
                   [0.7, 0.5, 0.25, 0.5])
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
                                  policy.prompt_slip_share],
                   [1, 0, 0.25, 0.5])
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
            "memory_error_share, prompt_slip_share, prompts_alone, "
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


CASES = (
    [("the defaults", defaults),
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
