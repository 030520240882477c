#!/usr/bin/env python3
"""Unit tests of the table of routines (grader/interfaces.py): that it is
complete and consistent.  Each routine belongs to one of the programs and
is declared in a way the driver can call; each call hands it the arrays
its declaration takes and names a check of its own; each program's
routines are those its model source defines, declared there as the table
declares them; and the driver written from the table compiles, warning
about nothing, and once linked with each program's model source calls
the routines that source defines, not the weak stand-ins.

Run from anywhere: python3 tests/unit_routines.py
"""

import os
import re
import subprocess
import sys
import tempfile

import units
from units import same

import interfaces  # noqa: E402 (made importable by units)
import routines  # noqa: E402
from building import RENAMED_MAIN  # noqa: E402
from programs import FOLDERS, PROGRAMS  # noqa: E402

# How many arrays the driver can place for one call (driver.cpp).
MOST_ARRAYS = 4
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)\.h"', re.M)


def model_sources(program):
    """The model's sources of a program: its own, and the source of each
    header of the project's it includes (show_values.h's
    show_values.cpp), found in the collection's folder."""
    folder = os.path.join(units.TOP, FOLDERS[program])
    found = [os.path.join(folder, name) for name in sorted(os.listdir(folder))
             if name.endswith(".cpp")]
    collection = os.path.join(units.TOP, FOLDERS[program].split("/")[0])
    for path in list(found):
        with open(path) as f:
            headers = INCLUDE.findall(f.read())
        for header in headers:
            for place, _, names in os.walk(collection):
                if header + ".cpp" in names:
                    found.append(os.path.join(place, header + ".cpp"))
    return found


def text_of(paths):
    texts = []
    for path in paths:
        with open(path) as f:
            texts.append(f.read())
    return "\n".join(texts)


def each_of_a_program():
    problems = []
    for r in interfaces.ROUTINES:
        for program in (r.program,) + r.also_in:
            if program not in PROGRAMS:
                problems.append("%s's program %s is none of the "
                                "collection's" % (r.name, program))
    names = [r.name for r in interfaces.ROUTINES]
    problems += ["%s is in the table twice" % n for n in set(names)
                 if names.count(n) > 1]
    return problems


def declared_as_the_driver_calls():
    """What the driver can hand a routine and say of what it did."""
    problems = []
    for r in interfaces.ROUTINES:
        said = "%s (%s)" % (r.name, r.declared)
        if r.returns not in interfaces.RETURNS:
            problems.append("%s returns %s, which the driver cannot show"
                            % (said, r.returns))
        held = {p.element for p in r.parameters if p.array}
        if len(held) > 1 or not held <= set(interfaces.ELEMENTS):
            problems.append("%s is handed arrays of %s; the driver places "
                            "arrays of one of %s" % (
                                said, ", ".join(sorted(held)),
                                ", ".join(interfaces.ELEMENTS)))
        if r.arrays > MOST_ARRAYS:
            problems.append("%s is handed %d arrays, more than the driver "
                            "places" % (said, r.arrays))
        scalars = [p for p in r.parameters if not p.array]
        if [p.type for p in scalars] != ["int"]:
            problems.append("%s must take one int, its size or value, "
                            "beside its arrays" % said)
        for p in r.parameters:
            for d in p.columns:
                if d not in interfaces.CONSTANTS and not d.isdigit():
                    problems.append("%s names %s, which the table's "
                                    "constants do not give" % (said, d))
        if r.reads and not r.changes:
            problems.append("%s reads into its array, so changes it" % said)
        if "const " in r.declared and r.changes:
            problems.append("%s changes an array it is handed as const"
                            % said)
        if r.stops and r.stops.count("%") != 2:
            problems.append("%s: its words for stopping early take the "
                            "array and an element" % said)
    return problems


def calls_fit_their_routine():
    problems = []
    for program in PROGRAMS:
        calls = routines.calls_of(program)
        names = [c.name for c in calls]
        problems += ["%s: two checks are named %s" % (program, n)
                     for n in sorted(set(names)) if names.count(n) > 1]
        for c in calls:
            r = interfaces.routine(c.routine)
            if len(c.arrays) != r.arrays:
                problems.append("%s is handed %d arrays; %s takes %d"
                                % (c.name, len(c.arrays), r.declared,
                                   r.arrays))
                continue
            for k, (_, values) in enumerate(c.arrays):
                if values is None and k == 0 and not r.reads:
                    problems.append("%s: its first array has no values"
                                    % c.name)
                if values is not None and r.element == "double" and not all(
                        isinstance(v, float) for v in values):
                    problems.append("%s: %s holds doubles" % (c.name,
                                                              r.name))
                if values is not None and r.element == "int" and not all(
                        isinstance(v, int) and -2 ** 31 <= v < 2 ** 31
                        for v in values):
                    problems.append("%s: %s holds ints" % (c.name, r.name))
            if (c.stdin or c.fill) and not r.reads:
                problems.append("%s is given input, but %s reads none"
                                % (c.name, r.name))
            if len(routines.due(c).reach) != r.arrays:
                problems.append("%s: what it must do says how far it may "
                                "use %d arrays, not %d" % (
                                    c.name, len(routines.due(c).reach),
                                    r.arrays))
    return problems


def defined_in(text):
    """The routines a source defines other than main, as `declaration`
    gives them."""
    names = dict.fromkeys(n for n in routines.defined_names(text)
                          if n != "main")
    return {n: routines.declaration(text, n) for n in names}


def as_the_models_declare(program):
    """The program's routines in the table are those of its model source
    that the interface holds (the routines handed an array, and those the
    table names), each declared there as the table declares it."""
    defined = defined_in(text_of(model_sources(program)))
    ours = set(interfaces.named(program))
    interface = {n for n, d in defined.items()
                 if "[" in d or n in interfaces.BY_NAME}
    problems = same("the routines of %s's interface" % program,
                    sorted(ours), sorted(interface))
    for name in sorted(ours & set(defined)):
        problems += same("%s as %s's model defines it" % (name, program),
                         defined[name], interfaces.routine(name).declared)
    return problems


def symbols_of(path):
    """An object's symbols, their names as C++ writes them."""
    return subprocess.run(["nm", "-C", path], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL).stdout.splitlines()


def driver_builds():
    """The driver written from the table compiles with every warning as an
    error, and linked with each program's model source (its main renamed,
    as the routines' build renames it) calls that source's routines."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="unit-routines-") as work:
        with open(os.path.join(work, routines.HEADER), "w") as f:
            f.write(routines.driver_header())
        driver = os.path.join(work, "driver.o")
        done = subprocess.run(
            ["g++", "-std=c++17", "-O1", "-Wall", "-Wextra", "-Wpedantic",
             "-Werror", "-I", work, "-c", "-o", driver,
             os.path.join(units.GRADER, "driver.cpp")],
            capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            return ["the driver does not compile:\n" + done.stderr]
        # What the driver calls, each routine by its whole signature.
        weak = {line.split(" w ", 1)[1].split("(")[0]: line.split(" w ", 1)[1]
                for line in symbols_of(driver) if " w " in line}
        for program in PROGRAMS:
            wanted = interfaces.named(program)
            if not wanted:
                continue
            sources = model_sources(program)
            exe = os.path.join(work, program)
            done = subprocess.run(
                ["g++", "-std=c++17", "-Dmain=" + RENAMED_MAIN]
                + ["-I" + d for d in sorted({os.path.dirname(s)
                                             for s in sources})]
                + ["-o", exe] + sources + [driver],
                capture_output=True, text=True, stdin=subprocess.DEVNULL)
            if done.returncode != 0:
                problems.append("%s's model does not link with the driver:"
                                "\n%s" % (program, done.stderr))
                continue
            defined = {line.split(" ", 2)[2] for line in symbols_of(exe)
                       if line.split(" ")[1:2] in (["T"], ["t"])}
            for name in wanted:
                if weak.get(name) not in defined:
                    problems.append("the driver linked with %s's model "
                                    "finds no %s as the table declares it "
                                    "(it calls %s)" % (program, name,
                                                       weak.get(name)))
    return problems


CASES = ([("each routine belongs to one program", each_of_a_program),
          ("each is declared as the driver can call it",
           declared_as_the_driver_calls),
          ("each call hands its routine what it takes",
           calls_fit_their_routine)]
         + [("%s's routines, as its model declares them" % p,
             lambda p=p: as_the_models_declare(p)) for p in PROGRAMS]
         + [("the driver written from the table builds and links",
             driver_builds)])

if __name__ == "__main__":
    sys.exit(units.run(CASES))
