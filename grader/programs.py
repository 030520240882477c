"""The programs of the collection: one for each table of cases in cases/.

A table names its program's folder (FOLDER) and its place in the order of
the collection (PLACE); a program that reads input has a function of its
name in the model, and one that reads the keyboard has a FIRST_PROMPT in
its table.  The build, the tests and the grader all take the list from
here, so a new program needs its table (and its model function when it
reads input), and nothing in this file.
"""

import os

import model
from case import load_table

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")


def _programs():
    names = [name[:-3] for name in os.listdir(CASES)
             if name.endswith(".py") and name != "__init__.py"]
    places = {}
    for name in names:
        table = load_table(name)
        for needed in ("FOLDER", "PLACE", "CASES"):
            if not hasattr(table, needed):
                raise SystemExit("grader/cases/%s.py has no %s (see "
                                 "TESTING.md, \"Adding a program\")"
                                 % (name, needed))
        if table.PLACE in places:
            raise SystemExit("grader/cases/%s.py and %s.py both have PLACE "
                             "= %r" % (places[table.PLACE], name,
                                       table.PLACE))
        places[table.PLACE] = name
    return [places[place] for place in sorted(places)]


# The programs, in the order they are checked and reported.
PROGRAMS = _programs()
FOLDERS = {program: load_table(program).FOLDER for program in PROGRAMS}
# Those that read input: only for them do random inputs make a difference.
READING = [p for p in PROGRAMS if callable(getattr(model, p, None))]
# Those that read the keyboard, whose first prompt is checked.
KEYBOARD = [p for p in PROGRAMS if hasattr(load_table(p), "FIRST_PROMPT")]


def model_of(program):
    """The model's function for a program that reads input."""
    return getattr(model, program)


if __name__ == "__main__":
    # For the build: each program's folder, or with --reading the names of
    # those that read input; one a line.
    import sys
    if sys.argv[1:] == ["--reading"]:
        print("\n".join(READING))
    else:
        print("\n".join(FOLDERS[program] for program in PROGRAMS))
