#!/usr/bin/env python3
"""Checks the HTML page that grader/check writes of a class, as headless
Chromium renders it: self-contained, a grid of every student and program
that fits a window 1000 pixels wide, each cell's status and a failure's
report in a <details>.  Without Chromium the page is not rendered, and
the test says so.  BIN is the folder of the built programs.

  python3 tests/grader_page.py BIN
"""

import html.parser
import os
import re
import shutil
import sys
import tempfile

from output_files import (POINTS, PROGRAMS, Results, bin_folder, class_run,
                          expected_status, run)


class Page(html.parser.HTMLParser):
    """What a rendered page holds: the grid's rows of cells, each cell
    with its class, text and the text of any <details>, and every tag
    with its attributes."""

    def __init__(self):
        super().__init__()
        self.tags = []
        self.rows = []
        self.cell = None
        self.in_grid = False
        self.in_details = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag == "table" and attrs.get("id") == "grid":
            self.in_grid = True
        elif self.in_grid and tag == "tr":
            self.rows.append([])
        elif self.in_grid and tag in ("td", "th"):
            self.cell = {"tag": tag, "class": attrs.get("class", ""),
                         "text": "", "details": None}
            self.rows[-1].append(self.cell)
        elif self.cell is not None and tag == "details":
            self.in_details = True
            self.cell["details"] = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.in_grid = False
        elif tag in ("td", "th"):
            self.cell = None
        elif tag == "details":
            self.in_details = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell["text"] += data
            if self.in_details:
                self.cell["details"] += data


def outside_files(tags):
    """Tags of a page that would fetch something or run a script."""
    found = []
    for tag, attrs in tags:
        if tag in ("script", "link", "img", "iframe", "object", "embed"):
            found.append("a <%s> tag" % tag)
        for name in ("src", "href", "srcset", "data"):
            if attrs.get(name):
                found.append("<%s %s=%r>" % (tag, name, attrs[name]))
    return found


def render(page, profile, width=None):
    """The page's DOM as headless Chromium makes it, in a window `width`
    pixels wide when given, or None when there is no Chromium."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        return None
    window = ["--window-size=%d,900" % width] if width else []
    out, status = run([browser, "--headless", "--no-sandbox", "--disable-gpu",
                       "--disable-background-networking",
                       "--disable-component-update", "--disable-sync",
                       "--no-first-run", "--user-data-dir=" + profile]
                      + window + ["--dump-dom", "file://" + page])
    return out if status == 0 else "chromium exited %d:\n%s" % (status, out)


# The width of a window the grid of ten programs must fit in: a cell's
# words wrap and a program's name breaks, so that the grid can narrow.
# (A class with longer words in its cells once needed more than 1,400
# pixels, when nothing could wrap; this one needs 1,356 that way.)
WINDOW = 1000


def grid_right(page, profile):
    """Where the grid ends, in pixels from the left, in a window WINDOW
    pixels wide: measured by a script in a copy of the page."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    measured = page + ".measured.html"
    with open(measured, "w", encoding="utf-8") as f:
        f.write(text.replace("</body>", (
            "<script>document.body.setAttribute('data-right', Math.ceil("
            "document.getElementById('grid').getBoundingClientRect()"
            ".right));</script></body>")))
    dom = render(measured, profile, WINDOW) or ""
    found = re.search(r'data-right="(\d+)"', dom)
    return int(found.group(1)) if found else None


def check_html(page, profile):
    with open(page, encoding="utf-8") as f:
        written = f.read()
    dom = render(page, profile)
    if dom is None:
        return None
    parsed = Page()
    parsed.feed(dom)
    if not parsed.rows:
        return ["the rendered page has no table with id grid:\n" + dom]
    problems = []
    source = Page()
    source.feed(written)
    for what in sorted(set(outside_files(source.tags)
                           + outside_files(parsed.tags))):
        problems.append("the page is not self-contained: " + what)
    if re.search(r"url\(|@import", written):
        problems.append("the page's style fetches a file")
    head = [c["text"].strip() for c in parsed.rows[0]]
    if head != ["student", "score of %d" % (POINTS * len(PROGRAMS))] \
            + PROGRAMS:
        problems.append("the grid's heading is %r, expected student, score "
                        "and every program" % head)
    names = [row[0]["text"].strip() for row in parsed.rows[1:]]
    if names != ["alice", "bob", "carol"]:
        problems.append("the grid's rows are %r, expected alice, bob and "
                        "carol" % names)
    if problems:
        return problems
    for row in parsed.rows[1:]:
        name = row[0]["text"].strip()
        for program, cell in zip(PROGRAMS, row[2:]):
            where = "%s, %s: " % (name, program)
            status = expected_status(name, program)
            if cell["class"] != status.replace(" ", "-") \
                    or status not in cell["text"]:
                problems.append(where + "a cell of class %r saying %r, "
                                "expected %r" % (cell["class"],
                                                 cell["text"], status))
            failure = status in ("failed", "does not compile")
            if failure and not cell["details"]:
                problems.append(where + "no <details> holds the report")
            elif not failure and cell["details"] is not None:
                problems.append(where + "a <details> in a cell that is "
                                "not a failure")
    right = grid_right(page, profile)
    if right is None or right > WINDOW:
        problems.append("in a window %d pixels wide the grid ends at %s: "
                        "its programs do not all show" % (WINDOW, right))
    bob = dict(zip(PROGRAMS, parsed.rows[2][2:]))
    report = bob["array_double"]["details"] or ""
    if not re.search(r"FAIL array_double: .*\n", report) \
            or "standard output differs" not in report:
        problems.append("bob's array_double report lacks its summary line "
                        "or the output's difference:\n" + report)
    carol = dict(zip(PROGRAMS, parsed.rows[3][2:]))
    if "error" not in (carol["table_show"]["details"] or ""):
        problems.append("carol's table_show report lacks the compiler's "
                        "error:\n%s" % carol["table_show"]["details"])
    return problems


def main():
    bin_dir = bin_folder("grader_page.py")
    results = Results()
    with tempfile.TemporaryDirectory(prefix="grader-page-") as root:
        files = class_run(root, bin_dir, ("html",), results)
        if files is None:
            return 1
        problems = check_html(files["html"], os.path.join(root, "chromium"))
        if problems is None:
            print("skip html of a class: no chromium to render it")
        else:
            results.report("html of a class, rendered by chromium", problems)
    return results.status()


if __name__ == "__main__":
    sys.exit(main())
