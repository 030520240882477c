"""Holds the grader's design page and TESTING.md's table of its modules to
the code: every module of grader/ is in both tables, and every
`module.name` the design page gives is one the module defines, so that a
module split, renamed or moved shows here, not in a reader's confusion."""

import importlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

GRADER = os.path.join(harness.TOP, "grader")
sys.path.insert(0, GRADER)
sys.dont_write_bytecode = True

# A table's row names its modules in its first cell.
ROW = re.compile(r"^\| ([^|]+) \|", re.M)
NAMED = re.compile(r"`(\w+)\.(\w+)`")


def read(path):
    with open(os.path.join(harness.TOP, path), encoding="utf-8") as f:
        return f.read()


def modules():
    return sorted(n[:-3] for n in os.listdir(GRADER) if n.endswith(".py"))


def tabled(text):
    """The grader's modules the rows of a page's tables name."""
    found = set()
    for cell in ROW.findall(text):
        found |= set(re.findall(r"`(?:grader/)?(\w+)\.py`", cell))
    return found


def missing_from(path):
    names = tabled(read(path))
    return ["%s: its table of modules leaves out grader/%s.py" % (path, m)
            for m in modules() if m not in names] + [
        "%s: its table names grader/%s.py, which is not there" % (path, m)
        for m in sorted(names - set(modules()))]


def named_in_design():
    problems = []
    for module, name in sorted(set(NAMED.findall(read("grader/DESIGN.md")))):
        if module not in modules() or name == "py":
            continue  # a file's name, or a class's method
        try:
            found = importlib.import_module(module)
        except ImportError as error:
            problems.append("grader/%s.py does not import: %s"
                            % (module, error))
            continue
        if not hasattr(found, name):
            problems.append("grader/DESIGN.md names %s.%s, which grader/"
                            "%s.py does not define" % (module, name, module))
    return problems


def main():
    results = [("TESTING.md's table of modules", missing_from("TESTING.md")),
               ("the design page's table of modules",
                missing_from("grader/DESIGN.md")),
               ("the names the design page gives", named_in_design())]
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
