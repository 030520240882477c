#!/usr/bin/env python3
"""Checks that the programs' pages read as one course, in the README's order.

The README's table of programs gives the order.  Each program's page must
end with an exercise whose check is `grader/check PROGRAM FILE.cpp` on a
copy that the page makes first, a "Predict, then run" question with its
sample, and a "Next:" link to the following program's page; the last page
links back to the README.  (The commands and samples themselves are run by
check_docs.py and run_docs.py.)
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

ROW = re.compile(r"^\| \[`(\w+)`\]\(([\w/]+)/README\.md\) \|", re.M)


def main():
    with open(os.path.join(harness.TOP, "README.md"), encoding="utf-8") as f:
        order = ROW.findall(f.read())
    results = []
    names = [name for name, _ in order]
    problems = []
    if sorted(names) != sorted(harness.PROGRAMS):
        problems.append("the README's table lists %s, the programs are %s"
                        % (", ".join(names), ", ".join(harness.PROGRAMS)))
    for name, folder in order:
        if harness.FOLDERS.get(name) != folder:
            problems.append("the README's table puts %s in %s" % (name,
                                                                  folder))
    results.append(("the README's table of programs", problems))
    for k, (name, folder) in enumerate(order):
        problems = []
        page = os.path.join(folder, "README.md")
        with open(os.path.join(harness.TOP, page), encoding="utf-8") as f:
            text = f.read()
        for heading in ("## Exercise", "## Predict, then run"):
            if "\n%s\n" % heading not in text:
                problems.append("no section %r" % heading)
        copy = re.search(r"^cp %s/%s\.cpp (\S+\.cpp)\ngrader/check %s (\S+)$"
                         % (re.escape(folder), name, name), text, re.M)
        if not copy or copy.group(1) != copy.group(2):
            problems.append("the exercise does not copy %s.cpp and check "
                            "the copy with grader/check %s" % (name, name))
        predict = text.split("\n## Predict, then run\n")[-1]
        if "```console" not in predict:
            problems.append("the question to predict shows no sample")
        if k + 1 < len(order):
            following, where = order[k + 1]
            link = "Next: [`%s`](../../%s/README.md)" % (following, where)
        else:
            link = "(../../README.md"
        last = text.rstrip("\n").rsplit("\n\n", 1)[-1]
        if not last.startswith("Next:") or link not in last:
            problems.append("the page does not end with a Next link like "
                            "%s" % link)
        results.append((page, problems))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
