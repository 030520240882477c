"""How checks become points: the scoring a teacher writes down.

A scoring file is JSON, as grader/scoring.json (the default) holds it:

  points_per_program   what each program is worth
  points               what some programs are worth instead, by name:
                       {"division_sales": 20}
  cases_share          the share of those points for the table's cases (the
                       prompt checks among them); the rest is for the random
                       inputs, where a program has them
  near_miss_share      what a check that fails only by a near miss earns
                       (output that differs only in blanks, in line breaks
                       at its end or in the case of its letters, or extra
                       text on standard error); 0 counts it as failed
  memory_error_share   the share of a program's points lost when a
                       sanitizer or valgrind finds a memory error in any
                       of its runs, its output right or not
  undefined_behaviour_share
                       the share of a program's points lost when the
                       sanitizer finds undefined behaviour (a signed
                       integer overflow, a function that ends without
                       its return) in any of its runs, its output right
                       or not; with a memory error too, each takes its
                       share of what the other leaves
  checks               which kinds of check are run and count: "prompts"
                       (the first prompt and each prompt at the keyboard),
                       "routines" (each routine called on its own) and
                       "random inputs"
  prompt_slip_share    what a check earns whose output is right but for
                       the words of its prompts (a word changed, added or
                       left out); 0 counts it as failed
  prompts_alone        whether the prompt checks earn points for a
                       program none of whose cases of the table earns any
                       (one that crashes on every run shows its prompts in
                       time all the same)
  forgive_pause        whether what system("pause") writes on standard
                       error where there is no pause command ("sh: 1:
                       pause: not found") is passed over, as a Windows
                       habit, rather than counted as extra text there

A key left out keeps its default; an unknown key, or a value out of its
range, is an error, so that a misspelt key does not go unnoticed.
"""

import json
import math
import os

from programs import PROGRAMS
from records import CASE, PROMPT, RANDOM, ROUTINE, ZERO

DEFAULT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "scoring.json")
# undefined_behaviour_share's default, 0.1 in scoring.json, is well below a
# memory error's 0.25: an overflow or a missing return is a fault of one
# value, which the program's output shows where it matters (the checks
# that print it fail and cost their own points), while a read or write
# past an array's end can change any value the program holds, so that
# its right output is chance.  The share still costs something, so that
# a program right only by luck (a sum that wraps back, a register that
# happened to hold the value due) does not earn all its points.
SHARES = ("cases_share", "near_miss_share", "memory_error_share",
          "undefined_behaviour_share", "prompt_slip_share")
SWITCHES = ("prompts_alone", "forgive_pause")
CHECKS = ("prompts", "routines", "random inputs")


class Policy:
    """The scoring: the default file's settings, then a teacher's."""

    def __init__(self):
        self.checks = {kind: True for kind in CHECKS}
        self.by_program = {}
        self.load(DEFAULT)

    def of(self, program):
        """What one program is worth."""
        return self.by_program.get(program, self.points)

    def total(self, programs):
        """What the programs named are worth together."""
        return sum(self.of(program) for program in programs)

    def load(self, path):
        """Takes the values of a scoring file; raises ValueError with what
        is wrong in it."""
        try:
            with open(path, encoding="utf-8-sig") as file:
                data = json.load(file)
        except OSError as error:
            raise ValueError("cannot read %s: %s" % (path, error.strerror))
        except ValueError as error:
            raise ValueError("%s is not JSON: %s" % (path, error))
        if not isinstance(data, dict):
            raise ValueError("%s: the scoring is one JSON object" % path)
        for key, value in data.items():
            if key == "points_per_program":
                if not _number(value) or value <= 0:
                    raise ValueError("%s: points_per_program must be a "
                                     "number above 0" % path)
                self.points = value
            elif key == "points":
                if not isinstance(value, dict) or not all(
                        _number(n) and n > 0 for n in value.values()):
                    raise ValueError("%s: points must be an object of "
                                     "programs' names and numbers above 0"
                                     % path)
                unknown = sorted(set(value) - set(PROGRAMS))
                if unknown:
                    raise ValueError("%s: points names no program %s; the "
                                     "programs are: %s" % (
                                         path, ", ".join(unknown),
                                         ", ".join(PROGRAMS)))
                self.by_program.update(value)
            elif key in SHARES:
                if not _number(value) or not 0 <= value <= 1:
                    raise ValueError("%s: %s must be a number from 0 to 1"
                                     % (path, key))
                setattr(self, key, value)
            elif key in SWITCHES:
                if not isinstance(value, bool):
                    raise ValueError("%s: %s must be true or false"
                                     % (path, key))
                setattr(self, key, value)
            elif key == "checks":
                if not isinstance(value, dict):
                    raise ValueError("%s: checks must be an object" % path)
                for kind, on in value.items():
                    if kind not in CHECKS or not isinstance(on, bool):
                        raise ValueError(
                            "%s: checks takes %s, each true or false"
                            % (path, ", ".join('"%s"' % k
                                               for k in CHECKS[:-1])
                               + ' and "%s"' % CHECKS[-1]))
                    self.checks[kind] = on
            else:
                raise ValueError("%s: no setting named %r; the settings "
                                 "are: points_per_program, points, %s, "
                                 "checks"
                                 % (path, key, ", ".join(SHARES + SWITCHES)))


def _number(value):
    """Whether a value is a finite number: JSON as Python reads it takes
    NaN and Infinity, which no score can be."""
    return (isinstance(value, (int, float)) and not isinstance(value, bool)
            and math.isfinite(value))



# How a program's checks become its points.  Everything that says a score
# (the reports, the CSV, the gradebook, the page, Gradescope's and GitHub
# Classroom's results) takes it from here, so that a score is worked out
# one way.  A result is a grading.ProgramResult and a check a
# grading.Check, read by their fields alone.

def check_earned(check, policy):
    """What one check counts for: a whole one passed, or one whose output
    is right where only a tool reported (the tool's finding costs the
    program its own share), a near miss's share, a prompt slip's share,
    or nothing."""
    if check.passed or (check.tool and check.output_right):
        return 1.0
    if check.near:
        return policy.near_miss_share
    if check.slip:
        return policy.prompt_slip_share
    return 0.0


def of_kind(result, kind):
    """A result's checks of that kind; the prompt and routine checks count
    as cases."""
    kinds = (CASE, PROMPT, ROUTINE) if kind == CASE else (kind,)
    return [c for c in result.checks if c.kind in kinds]


def earned(result, kind):
    """What a result's checks of that kind count for together; the prompt
    checks nothing beside cases of the table that all earn nothing,
    unless the scoring says they count alone (a routine's own calls count
    whatever the table's cases earn)."""
    policy = result.policy
    mine = of_kind(result, kind)
    if kind == CASE and not policy.prompts_alone and not any(
            check_earned(c, policy) for c in mine if c.kind == CASE):
        mine = [c for c in mine if c.kind != PROMPT]
    return sum(check_earned(c, policy) for c in mine)


def left_after_memory_error(result):
    """The share of its points a program keeps after what a memory error
    costs, and then what undefined behaviour costs.  The two costs
    multiply rather than add, so that a program with both never loses
    more than all its points whatever shares a scoring sets, and each
    fault costs its own share of what the other leaves, in whichever
    order they are taken."""
    policy = result.policy
    left = 1 - policy.memory_error_share if result.memory_error else 1
    if result.undefined:
        left *= 1 - policy.undefined_behaviour_share
    return left


def score(result):
    """A program's points: nothing for a status that scores nothing; else
    the cases' share of its worth by what they earned and the random
    inputs' share by theirs, less what a memory error and undefined
    behaviour cost."""
    if result.status in ZERO:
        return 0.0
    policy = result.policy
    cases, case_total = earned(result, CASE), len(of_kind(result, CASE))
    found = earned(result, RANDOM)
    random_total = len(of_kind(result, RANDOM))
    if not random_total or not case_total:
        # Only one kind was run (a program without random inputs, or one
        # check asked for by name): it is worth the whole.
        share = (cases + found) / max(case_total + random_total, 1)
    else:
        share = (policy.cases_share * cases / case_total
                 + (1 - policy.cases_share) * found / random_total)
    return round(policy.of(result.program) * share
                 * left_after_memory_error(result), 2)


def passed_share(result, kind):
    """The share of a program's checks of that kind that passed (a near
    miss counted at its share), less what a memory error and undefined
    behaviour cost."""
    total = len(of_kind(result, kind))
    if result.status in ZERO or not total:
        return 0.0
    return earned(result, kind) / total * left_after_memory_error(result)


def split(result, split_random):
    """A program's points as two parts, (cases' score, cases' worth,
    random inputs' score, random inputs' worth), when `split_random`;
    else the whole as the first part and None for the others: Gradescope
    shows the random inputs as a test of their own."""
    whole = score(result)
    worth = result.policy.of(result.program)
    if not split_random:
        return whole, worth, None, None
    cases = round(worth * result.policy.cases_share
                  * passed_share(result, CASE), 2)
    return (cases, worth * result.policy.cases_share, round(whole - cases, 2),
            round(worth * (1 - result.policy.cases_share), 2))


def student_score(results):
    """A student's points: their programs' together."""
    return sum(score(r) for r in results)


def worth_of(results):
    """What a student's programs are worth together, each by the scoring
    it was checked with."""
    return sum(r.policy.of(r.program) for r in results)


def points(value):
    """Points as the outputs write them: at most two decimals, no zeros
    at the end."""
    return ("%.2f" % value).rstrip("0").rstrip(".")
