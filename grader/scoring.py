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
                       sanitizer or valgrind finds a memory error or
                       undefined behaviour in any of its runs, its output
                       right or not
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

DEFAULT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "scoring.json")
SHARES = ("cases_share", "near_miss_share", "memory_error_share",
          "prompt_slip_share")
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
                from programs import PROGRAMS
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

