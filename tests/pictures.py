#!/usr/bin/env python3
"""Draws the pictures of the programs' pages, and checks them.

Each picture is an SVG file beside a program's page, drawn from the sizes
and the values that the program's own source gives its arrays (the named
constants such as EMPLOYEES and the values in braces; for file_numbers
also the numbers.txt of its page's sample run), so that it shows the
program as it is built.  The SVG's <title> says in words what it
shows, and the page shows the picture with that same text as its alt
text, for a reader whose viewer shows no pictures.

With --write the pictures are drawn again into their folders.  Without it
nothing is written: the check fails when a page names a picture that is
not there, when a picture is wider than MAX_WIDTH, when a picture differs
from what the program's source gives now (its numbers no longer match),
or when a page's alt text is not the picture's title.
"""

import argparse
import ast
import html
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Colours and fonts shared by every picture.
CELL = "#e8f0fe"      # an element of an array
FRAME = "#fff8e1"     # a function's parameters
MARK = "#c62828"      # past the end, or what differs
INK = "#222222"
SOFT = "#666666"
MONO = "DejaVu Sans Mono, Menlo, Consolas, monospace"
SANS = "DejaVu Sans, Helvetica, Arial, sans-serif"
# A picture is shown at its own size; one wider than this is cut off in a
# 900-pixel window, so none may be wider.
MAX_WIDTH = 900


# --- what the sources say -------------------------------------------------

def source(folder):
    name = os.path.basename(folder)
    with open(os.path.join(TOP, folder, name + ".cpp"), encoding="utf-8") as f:
        return f.read()


def constant(text, name):
    """The value of `const int NAME = N;` in a source."""
    found = re.search(r"\bconst int %s = (-?\d+);" % name, text)
    if not found:
        raise SystemExit("pictures.py: no const int %s in the source" % name)
    return int(found.group(1))


def values(text, name):
    """The values in braces that an array is given where it is made, as a
    list (a list of rows for a table)."""
    found = re.search(r"\b%s(?:\[\w+\])+ = (\{[^;]*\});" % name, text)
    if not found:
        raise SystemExit("pictures.py: no values in braces for %s" % name)
    return ast.literal_eval(found.group(1).replace("{", "[")
                            .replace("}", "]"))


# --- drawing --------------------------------------------------------------

class Svg:
    """An SVG picture drawn on a white ground, with a title for readers
    who cannot see it."""

    def __init__(self, width, height, title):
        self.width, self.height, self.title = width, height, title
        self.parts = []

    def add(self, part):
        self.parts.append(part)

    def text(self, x, y, words, size=14, anchor="middle", colour=INK,
             mono=False, bold=False):
        self.add('<text x="%g" y="%g" font-size="%d" text-anchor="%s" '
                 'fill="%s" font-family="%s"%s>%s</text>'
                 % (x, y, size, anchor, colour, MONO if mono else SANS,
                    ' font-weight="bold"' if bold else "",
                    html.escape(str(words))))

    def box(self, x, y, w, h, fill=CELL, stroke=INK, dashed=False):
        self.add('<rect x="%g" y="%g" width="%g" height="%g" fill="%s" '
                 'stroke="%s" stroke-width="1.5"%s/>'
                 % (x, y, w, h, fill, stroke,
                    ' stroke-dasharray="6 4"' if dashed else ""))

    def arrow(self, x1, y1, x2, y2, colour=INK):
        self.add('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" '
                 'stroke-width="1.5" marker-end="url(#%s)"/>'
                 % (x1, y1, x2, y2, colour,
                    "mark" if colour == MARK else "head"))
        self.add('<circle cx="%g" cy="%g" r="3.5" fill="%s"/>'
                 % (x1, y1, colour))

    def row(self, x, y, texts, w=56, h=36, mono=True, size=14, fills=None):
        """A row of boxes side by side; returns the x of each box's
        middle."""
        middles = []
        for i, words in enumerate(texts):
            fill = fills[i] if fills else CELL
            self.box(x + i * w, y, w, h, fill=fill)
            self.text(x + i * w + w / 2, y + h / 2 + 5, words, mono=mono,
                      size=size)
            middles.append(x + i * w + w / 2)
        return middles

    def past_end(self, x, y, w, h, words, size=13):
        self.box(x, y, w, h, fill="#ffffff", stroke=MARK, dashed=True)
        self.text(x + w / 2, y + h / 2 + 5, words, mono=True, colour=MARK,
                  size=size)

    def path(self, points, colour=INK):
        """An arrow along the points, from a dot at the first one."""
        self.add('<path d="M%s" fill="none" stroke="%s" stroke-width="1.5" '
                 'marker-end="url(#head)"/>'
                 % (" L".join("%g,%g" % p for p in points), colour))
        self.add('<circle cx="%g" cy="%g" r="3.5" fill="%s"/>'
                 % (points[0][0], points[0][1], colour))

    def frame(self, x, y, width, title, lines):
        """A function's parameters: a title, then one line per parameter,
        a box (a pointer's holds a dot), its name and a note.  Returns the
        height and the dots' places."""
        height = 34 + 32 * len(lines)
        self.box(x, y, width, height, fill=FRAME)
        self.text(x + 10, y + 20, title, anchor="start", mono=True, size=13)
        dots = []
        for k, (name, value, note) in enumerate(lines):
            by = y + 30 + 32 * k
            self.box(x + 12, by, 40, 26)
            if value is None:
                dots.append((x + 32, by + 13))
            else:
                self.text(x + 32, by + 18, value, mono=True, size=13)
            self.text(x + 62, by + 18, name, anchor="start", mono=True,
                      size=13)
            self.text(x + 72 + 8 * len(name), by + 18, note, anchor="start",
                      size=12, colour=SOFT)
        return height, dots

    def render(self):
        head = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" '
                'height="%d" viewBox="0 0 %d %d" role="img">\n'
                '<title>%s</title>\n'
                '<defs><marker id="head" viewBox="0 0 10 10" refX="9" '
                'refY="5" markerWidth="7" markerHeight="7" '
                'orient="auto-start-reverse"><path d="M0,0 L10,5 L0,10 z" '
                'fill="%s"/></marker><marker id="mark" viewBox="0 0 10 10" '
                'refX="9" refY="5" markerWidth="7" markerHeight="7" '
                'orient="auto-start-reverse"><path d="M0,0 L10,5 L0,10 z" '
                'fill="%s"/></marker></defs>\n'
                '<rect width="100%%" height="100%%" fill="#ffffff"/>\n'
                % (self.width, self.height, self.width, self.height,
                   html.escape(self.title), INK, MARK))
        return head + "".join(p + "\n" for p in self.parts) + "</svg>\n"


def indexes(svg, middles, y, first=0, label="index"):
    svg.text(middles[0] - 44, y, label, size=12, colour=SOFT, anchor="end")
    for i, x in enumerate(middles):
        svg.text(x, y, first + i, size=13, colour=SOFT, mono=True)


# --- one picture per page -------------------------------------------------

def flat_rate_pay(folder):
    n = constant(source(folder), "EMPLOYEES")
    w = 80
    svg = Svg(150 + (n + 1) * w + 150, 190,
              "A row of %d boxes, hours[0] to hours[%d], with the indexes "
              "0 to %d above them and Employee #1 to #%d below them; a "
              "dashed box right after them, hours[%d], is one past the end "
              "and not part of the array." % (n, n - 1, n - 1, n, n))
    x0 = 130
    svg.text(20, 30, "int hours[EMPLOYEES];   EMPLOYEES = %d" % n,
             anchor="start", mono=True, bold=True)
    middles = svg.row(x0, 75, ["hours[%d]" % i for i in range(n)], w=w)
    indexes(svg, middles, 65)
    svg.text(middles[0] - 44, 98, "element", size=12, colour=SOFT,
             anchor="end")
    for i, x in enumerate(middles):
        svg.text(x, 132, "#%d" % (i + 1), size=13)
    svg.text(middles[0] - 44, 132, "Employee", size=12, colour=SOFT,
             anchor="end")
    end = x0 + n * w
    svg.past_end(end + 8, 75, w, 36, "hours[%d]" % n)
    svg.text(end + 8 + w / 2, 65, n, size=13, colour=MARK, mono=True)
    svg.text(end + 8 + w / 2, 132, "one past the end:", size=12,
             colour=MARK)
    svg.text(end + 8 + w / 2, 148, "not part of the array", size=12,
             colour=MARK)
    svg.text(20, 178, "i runs from 0 to %d: for (int i = 0; i < EMPLOYEES; "
             "i++)" % (n - 1), anchor="start", size=13, mono=True)
    return {"hours.svg": svg}


def parallel_pay(folder):
    n = constant(source(folder), "EMPLOYEES")
    w = 96
    x0 = 150
    svg = Svg(x0 + n * w + 40, 230,
              "Two rows of %d boxes lined up by index: hours[0] to "
              "hours[%d] above, payRate[0] to payRate[%d] below, with the "
              "indexes 0 to %d on top and Employee #1 to #%d underneath; "
              "the column of index 2 is marked, hours[2] * payRate[2] being "
              "the pay of employee #3." % (n, n - 1, n - 1, n - 1, n))
    svg.text(20, 28, "int hours[EMPLOYEES];  double payRate[EMPLOYEES];  "
             "EMPLOYEES = %d" % n, anchor="start", mono=True, bold=True,
             size=13)
    fills = [CELL] * n
    if n > 2:
        fills[2] = "#c8e6c9"
    middles = svg.row(x0, 70, ["hours[%d]" % i for i in range(n)], w=w,
                      fills=fills)
    svg.row(x0, 106, ["payRate[%d]" % i for i in range(n)], w=w,
            fills=fills, size=13)
    indexes(svg, middles, 60)
    svg.text(x0 - 10, 93, "hours", anchor="end", mono=True, size=13)
    svg.text(x0 - 10, 129, "payRate", anchor="end", mono=True, size=13)
    for i, x in enumerate(middles):
        svg.text(x, 164, "#%d" % (i + 1), size=13)
    svg.text(x0 - 10, 164, "Employee", size=12, colour=SOFT, anchor="end")
    if n > 2:
        svg.text(middles[2], 196, "same i, same employee:", size=13)
        svg.text(middles[2], 215, "hours[2] * payRate[2]", size=13,
                 mono=True)
    return {"parallel.svg": svg}


def file_numbers(folder):
    cap = constant(source(folder), "CAPACITY")
    # The numbers.txt of the page's first sample run.
    with open(os.path.join(TOP, folder, "README.md"), encoding="utf-8") as f:
        sample = re.search(r"^\$ printf '([^']*)' > numbers\.txt$", f.read(),
                           re.M)
    read = [int(v) for v in sample.group(1).replace("\\n", " ").split()]
    w = 56
    x0 = 110
    shown = ["%d" % v for v in read] + ["0", "...", "0", "0"]
    idx = list(range(len(read) + 1)) + ["..."] + [cap - 2, cap - 1]
    # Wide enough for the dashed box past the end and a margin.
    svg = Svg(x0 + len(shown) * w + 8 + (w + 44) + 40, 215,
              "int numbers[%d]: boxes with the indexes 0 to %d.  After "
              "reading %s, the elements 0 to %d hold those numbers and "
              "count is %d, the index of the next free element; the "
              "elements from %d to %d still hold 0 and are not listed.  A "
              "dashed box after index %d, numbers[%d], is past the end and "
              "not part of the array."
              % (cap, cap - 1, " ".join(map(str, read)), len(read) - 1,
                 len(read), len(read), cap - 1, cap - 1, cap))
    svg.text(20, 28, "int numbers[CAPACITY] = {};   CAPACITY = %d" % cap,
             anchor="start", mono=True, bold=True)
    fills = ["#c8e6c9"] * len(read) + [CELL] * 4
    fills[len(read) + 1] = "#ffffff"
    middles = svg.row(x0, 75, shown, w=w, fills=fills)
    svg.text(x0 - 10, 98, "numbers", anchor="end", mono=True, size=13)
    svg.text(x0 - 10, 63, "index", anchor="end", size=12, colour=SOFT)
    for x, i in zip(middles, idx):
        svg.text(x, 63, i, size=13, colour=SOFT, mono=True)
    end = x0 + len(shown) * w
    svg.past_end(end + 8, 75, w + 44, 36, "numbers[%d]" % cap, size=12)
    svg.text(end + 8 + (w + 44) / 2, 63, cap, size=13, colour=MARK,
             mono=True)
    svg.text(end + 8 + (w + 44) / 2, 130, "past the end", size=12,
             colour=MARK)
    svg.arrow(middles[len(read)], 160, middles[len(read)], 115)
    svg.text(middles[len(read)], 178, "count = %d: the next free element"
             % len(read), size=13)
    svg.text(x0 + len(read) * w / 2, 140, "listed: elements 0 to count - 1",
             size=12, colour=SOFT)
    svg.text(20, 205, "read into numbers[count] while count < CAPACITY",
             anchor="start", size=13, mono=True)
    return {"numbers.svg": svg}


def element_show(folder):
    text = source(folder)
    n = constant(text, "ARR_LEN")
    vals = values(text, "numbers")
    w = 56
    x0 = 110
    pick = 3 if n > 3 else 0
    svg = Svg(x0 + n * w + 60, 250,
              "const int numbers[%d], boxes with the indexes 0 to %d "
              "holding %s.  The call showValue(numbers[%d]) copies the one "
              "value %d into the parameter num of showValue; the function "
              "gets that copy and knows nothing of the array."
              % (n, n - 1, " ".join(str(v) for v in vals), pick, vals[pick]))
    svg.text(20, 28, "const int numbers[ARR_LEN] = {...};   ARR_LEN = %d"
             % n, anchor="start", mono=True, bold=True)
    middles = svg.row(x0, 70, vals + [0] * (n - len(vals)), w=w)
    indexes(svg, middles, 60)
    svg.text(x0 - 10, 93, "numbers", anchor="end", mono=True, size=13)
    fx, fy = middles[pick] - 60, 170
    svg.box(fx, fy, 330, 64, fill=FRAME)
    svg.box(fx + 40, fy + 8, 56, 26)
    svg.text(fx + 68, fy + 26, vals[pick], mono=True, size=13)
    svg.text(fx + 10, fy + 26, "num", anchor="start", mono=True, size=13)
    svg.text(fx + 106, fy + 26, "a copy of numbers[%d]" % pick,
             anchor="start", size=12, colour=SOFT)
    svg.text(fx + 10, fy + 54, "inside showValue(int num)", anchor="start",
             mono=True, size=13)
    svg.arrow(middles[pick], 106, fx + 68, fy + 7)
    svg.text(middles[pick] + 8, 140, "showValue(numbers[%d])" % pick,
             anchor="start", mono=True, size=13)
    return {"elements.svg": svg}


def array_show(folder):
    text = source(folder)
    n1 = constant(text, "ARR1_LEN")
    n2 = constant(text, "ARR2_LEN")
    v1, v2 = values(text, "set1"), values(text, "set2")
    w = 48
    x0 = 80
    svg = Svg(x0 + max(n1, n2) * w + 380, 300,
              "Two arrays in main: set1, %d boxes holding %s, and set2, %d "
              "boxes holding %s.  For showValues(set1, ARR1_LEN) the "
              "parameter nums holds only the address of set1[0], drawn as "
              "an arrow to that box, and size holds %d; for "
              "showValues(set2, ARR2_LEN) nums points at set2[0] and size "
              "is %d.  No element is copied."
              % (n1, " ".join(map(str, v1)), n2, " ".join(map(str, v2)),
                 n1, n2))
    svg.text(20, 28, "main's arrays, and what showValues(int nums[], int "
             "size) receives", anchor="start", size=14, bold=True)
    for k, (name, n, vals, y) in enumerate((("set1", n1, v1, 60),
                                            ("set2", n2, v2, 180))):
        middles = svg.row(x0, y + 14, vals, w=w)
        for i, x in enumerate(middles):
            svg.text(x, y + 6, i, size=12, colour=SOFT, mono=True)
        svg.text(x0 - 10, y + 37, name, anchor="end", mono=True, size=13)
        fx = x0 + max(n1, n2) * w + 40
        _, dots = svg.frame(fx, y, 330, "showValues(%s, ARR%d_LEN)"
                            % (name, k + 1),
                            [("nums", None, "the address of %s[0]" % name),
                             ("size", n, "the count, passed as well")])
        (dx, dy), = dots
        svg.path([(dx, dy), (fx - 20, dy), (fx - 20, y + 66),
                  (middles[0], y + 66), (middles[0], y + 52)])
    return {"address.svg": svg}


def array_double(folder):
    text = source(folder)
    n = constant(text, "ARR_LEN")
    vals = values(text, "set")
    w = 56
    x0 = 150
    svg = Svg(x0 + n * w + 90, 300,
              "main's array set, %d boxes with the indexes 0 to %d, holding "
              "%s.  doubleArray(set, ARR_LEN) receives in nums the address "
              "of set[0], drawn as an arrow to that box, and size %d; "
              "nums[i] *= 2 writes into main's own boxes, which then hold "
              "%s." % (n, n - 1, " ".join(map(str, vals)), n,
                       " ".join(str(2 * v) for v in vals)))
    svg.text(20, 28, "int set[ARR_LEN];   ARR_LEN = %d" % n, anchor="start",
             mono=True, bold=True)
    middles = svg.row(x0, 72, vals, w=w)
    indexes(svg, middles, 62)
    svg.text(x0 + n * w + 10, 95, "before", anchor="start", size=13)
    svg.row(x0, 130, [2 * v for v in vals], w=w, fills=["#c8e6c9"] * n)
    svg.text(x0 + n * w + 10, 153, "after", anchor="start", size=13)
    for x in middles:
        svg.text(x, 124, "\u00d72", size=12, colour=SOFT)
    fy = 190
    _, dots = svg.frame(x0, fy, 430, "doubleArray(int nums[], int size)",
                        [("nums", None, "the address of set[0]"),
                         ("size", n, "nums[i] *= 2 changes main's set")])
    (dx, dy), = dots
    svg.path([(dx, dy), (x0 - 40, dy), (x0 - 40, 90), (x0 - 2, 90)])
    return {"in_place.svg": svg}


def drop_lowest(folder):
    n = constant(source(folder), "SCORES")
    w = 124
    x0 = 180
    calls = ["getTestScores(double scores[], int size)",
             "getTotal(const double scores[], int size)",
             "getLowest(const double scores[], int size)"]
    svg = Svg(820, 470,
              "main's array testScores, %d boxes, testScores[0] to "
              "testScores[%d].  Three functions, getTestScores, getTotal "
              "and getLowest, each receive in scores the address of "
              "testScores[0], drawn as an arrow to that box, and in size "
              "the count %d; getTestScores fills main's own array, the "
              "other two only read it (const)." % (n, n - 1, n))
    svg.text(20, 28, "double testScores[SCORES];   SCORES = %d" % n,
             anchor="start", mono=True, bold=True)
    svg.row(x0, 62, ["testScores[%d]" % i for i in range(n)], w=w, size=13)
    svg.text(x0 - 10, 85, "main", anchor="end", size=13)
    for k, call in enumerate(calls):
        fy = 130 + k * 112
        _, dots = svg.frame(220, fy, 560, call,
                            [("scores", None, "the address of testScores[0]"
                              + (": it fills the array" if k == 0 else
                                 ": it only reads (const)")),
                             ("size", n, "the count")])
        (dx, dy), = dots
        svg.path([(dx, dy), (190, dy), (190, 100)])
    return {"scores.svg": svg}


def division_sales(folder):
    text = source(folder)
    rows = constant(text, "DIVISIONS")
    cols = constant(text, "QUARTERS")
    w, h = 100, 34
    x0, y0 = 170, 80
    total = rows * cols
    # The strip holds every cell and the one past the end in one row,
    # narrowed as it must be to keep the picture within MAX_WIDTH.
    cell = min(68, (MAX_WIDTH - 100) // (total + 1))
    svg = Svg(max(x0 + cols * w + 40, 60 + (total + 1) * cell + 40),
              y0 + rows * h + 190,
              "The table double sales[%d][%d] drawn as a grid: %d rows, "
              "one per division, div 0 to %d for Division 1 to %d, and %d "
              "columns, one per quarter, qtr 0 to %d for Quarter 1 to %d; "
              "each cell is sales[div][qtr].  Below it the same %d cells as "
              "they lie in memory, one row after the other in a single "
              "strip, sales[0][0] to sales[%d][%d].  The cell after "
              "sales[0][%d] in the strip is sales[1][0], which is where "
              "sales[0][%d] would be: one past the end of row 0 is the "
              "start of row 1.  Only sales[%d][%d] lies past the end of the "
              "whole table."
              % (rows, cols, rows, rows - 1, rows, cols, cols - 1, cols,
                 total, rows - 1, cols - 1, cols - 1, cols, rows - 1, cols))
    svg.text(20, 28, "double sales[DIVISIONS][QUARTERS];   DIVISIONS = %d, "
             "QUARTERS = %d" % (rows, cols), anchor="start", mono=True,
             bold=True, size=13)
    for q in range(cols):
        svg.text(x0 + q * w + w / 2, y0 - 26, "Quarter %d" % (q + 1),
                 size=13)
        svg.text(x0 + q * w + w / 2, y0 - 8, "qtr %d" % q, size=12,
                 colour=SOFT, mono=True)
    for d in range(rows):
        y = y0 + d * h
        svg.text(x0 - 12, y + 15, "Division %d" % (d + 1), anchor="end",
                 size=13)
        svg.text(x0 - 12, y + 29, "div %d" % d, anchor="end", size=12,
                 colour=SOFT, mono=True)
        svg.row(x0, y, ["sales[%d][%d]" % (d, q) for q in range(cols)],
                w=w, h=h, size=13,
                fills=["#c8e6c9" if (d, q) == (1, 0) else CELL
                       for q in range(cols)])
    sy = y0 + rows * h + 80
    svg.text(20, sy - 40, "The same cells in memory, row after row:",
             anchor="start", size=14, bold=True)
    sx = 60
    names = ["[%d][%d]" % (d, q) for d in range(rows) for q in range(cols)]
    fills = [CELL] * total
    if rows > 1:
        fills[cols] = "#c8e6c9"
    middles = svg.row(sx, sy, names, w=cell, size=12, fills=fills)
    for d in range(rows):
        left, right = sx + d * cols * cell, sx + (d + 1) * cols * cell
        svg.add('<path d="M%g,%g L%g,%g L%g,%g L%g,%g" fill="none" '
                'stroke="%s" stroke-width="1.2"/>'
                % (left + 3, sy + h + 6, left + 3, sy + h + 14, right - 3,
                   sy + h + 14, right - 3, sy + h + 6, SOFT))
        svg.text((left + right) / 2, sy + h + 32,
                 "row %d: Division %d" % (d, d + 1), size=12, colour=SOFT)
    svg.text(sx - 6, sy + 22, "sales", anchor="end", mono=True, size=12)
    if rows > 1:
        svg.text(middles[cols], sy - 26, "sales[0][%d] is sales[1][0]"
                 % cols, size=13, colour=MARK, mono=True)
        svg.arrow(middles[cols], sy - 20, middles[cols], sy - 2,
                  colour=MARK)
    end = sx + total * cell
    svg.past_end(end + 6, sy, cell, h, "[%d][%d]" % (rows - 1, cols),
                 size=12)
    svg.text(end + 6 + cell / 2, sy + h + 20, "past the", size=12,
             colour=MARK)
    svg.text(end + 6 + cell / 2, sy + h + 34, "whole table", size=12,
             colour=MARK)
    return {"grid.svg": svg}


def table_show(folder):
    text = source(folder)
    cols = constant(text, "COLS")
    r1, r2 = constant(text, "TBL1_ROWS"), constant(text, "TBL2_ROWS")
    t1, t2 = values(text, "table1"), values(text, "table2")
    w, h = 50, 30
    left = 110
    gap = cols * w + 160
    svg = Svg(left + 2 * gap, 140 + max(r1, r2) * h + 110,
              "Two tables drawn as grids with their row and column "
              "indexes: table1, %d rows of %d columns holding %s, and "
              "table2, %d rows of %d columns holding %s.  "
              "showArray(table1, TBL1_ROWS) receives in array the address "
              "of table1's row 0, drawn as an arrow to it, and in rows the "
              "height %d; showArray(table2, TBL2_ROWS) gets table2's row 0 "
              "and %d.  The row length, COLS = %d, is part of the "
              "parameter's type; the height is not."
              % (r1, cols, " ".join(str(v) for r in t1 for v in r), r2,
                 cols, " ".join(str(v) for r in t2 for v in r), r1, r2,
                 cols))
    svg.text(20, 28, "const int table[ROWS][COLS];   COLS = %d, TBL1_ROWS "
             "= %d, TBL2_ROWS = %d" % (cols, r1, r2), anchor="start",
             mono=True, bold=True, size=13)
    for k, (name, rows, vals) in enumerate((("table1", r1, t1),
                                            ("table2", r2, t2))):
        x0, y0 = left + k * gap, 80
        svg.text(x0 + cols * w / 2, y0 - 30, name, mono=True, size=14,
                 bold=True)
        for c in range(cols):
            svg.text(x0 + c * w + w / 2, y0 - 8, "col %d" % c, size=11,
                     colour=SOFT, mono=True)
        for r in range(rows):
            svg.text(x0 + cols * w + 8, y0 + r * h + 20, "row %d" % r,
                     anchor="start", size=11, colour=SOFT, mono=True)
            svg.row(x0, y0 + r * h, vals[r], w=w, h=h, size=13)
        fy = y0 + max(r1, r2) * h + 30
        _, dots = svg.frame(x0 - 40, fy, cols * w + 150,
                            "showArray(%s, TBL%d_ROWS)" % (name, k + 1),
                            [("array", None, "row 0, rows of %d int" % cols),
                             ("rows", rows, "the height, passed as well")])
        (dx, dy), = dots
        svg.path([(dx, dy), (x0 - 60, dy), (x0 - 60, y0 + 15),
                  (x0 - 2, y0 + 15)])
    return {"rows.svg": svg}


def pin_compare(folder):
    text = source(folder)
    n = constant(text, "DIGITS")
    p1, p2 = values(text, "pin1"), values(text, "pin2")
    first = next((i for i in range(n) if p1[i] != p2[i]), None)
    w = 50
    x0 = 110
    svg = Svg(x0 + n * w + 280, 210,
              "pin1 and pin2, %d digits each, lined up by index 0 to %d: "
              "pin1 holds %s and pin2 holds %s.  testPIN compares them "
              "one index at a time; they first differ at index %d, %d "
              "against %d, where it returns false."
              % (n, n - 1, " ".join(map(str, p1)), " ".join(map(str, p2)),
                 first, p1[first], p2[first]))
    svg.text(20, 28, "const int pin1[DIGITS], pin2[DIGITS];   DIGITS = %d"
             % n, anchor="start", mono=True, bold=True)
    fills = ["#c8e6c9" if i < first else "#ffcdd2" if i == first else CELL
             for i in range(n)]
    middles = svg.row(x0, 70, p1, w=w, fills=fills)
    svg.row(x0, 106, p2, w=w, fills=fills)
    indexes(svg, middles, 60)
    svg.text(x0 - 10, 93, "pin1", anchor="end", mono=True, size=13)
    svg.text(x0 - 10, 129, "pin2", anchor="end", mono=True, size=13)
    for i in range(first):
        svg.text(middles[i], 162, "=", size=16, colour=SOFT)
    svg.text(middles[first], 162, "\u2260", size=18, colour=MARK)
    svg.text(middles[first], 190, "index %d: testPIN returns false" % first,
             size=13, colour=MARK, anchor="start")
    svg.text(x0 + n * w + 16, 116, "the digits after", anchor="start",
             size=12, colour=SOFT)
    svg.text(x0 + n * w + 16, 132, "it are not compared", anchor="start",
             size=12, colour=SOFT)
    return {"pins.svg": svg}


DRAWINGS = [flat_rate_pay, parallel_pay, file_numbers, element_show,
            array_show, array_double, drop_lowest, division_sales,
            table_show, pin_compare]


def folders():
    sys.path.insert(0, os.path.join(TOP, "grader"))
    sys.dont_write_bytecode = True
    from programs import FOLDERS  # noqa: E402
    return FOLDERS


def pictures():
    """Yields (path from the top folder, SVG text) of every picture."""
    where = folders()
    for draw in DRAWINGS:
        folder = where[draw.__name__]
        for name, svg in draw(folder).items():
            yield os.path.join(folder, name), svg


IMAGE = re.compile(r"!\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(([^)\s]+\.svg)\)")
TITLE = re.compile(r"<title>(.*?)</title>", re.S)
WIDTH = re.compile(r'<svg\b[^>]*?\swidth="([\d.]+)"')


def check():
    problems = []
    drawn = {path: svg for path, svg in pictures()}
    for program, folder in sorted(folders().items()):
        page = os.path.join(folder, "README.md")
        with open(os.path.join(TOP, page), encoding="utf-8") as f:
            found = IMAGE.findall(f.read())
        if not found:
            problems.append("%s shows no picture" % page)
        for alt, name in found:
            path = os.path.normpath(os.path.join(folder, name))
            if not os.path.isfile(os.path.join(TOP, path)):
                problems.append("%s names %s, which is not there"
                                % (page, path))
                continue
            with open(os.path.join(TOP, path), encoding="utf-8") as f:
                text = f.read()
            width = WIDTH.search(text)
            if not width:
                problems.append("%s gives no width, so it cannot be held "
                                "to %d px" % (path, MAX_WIDTH))
            elif float(width.group(1)) > MAX_WIDTH:
                problems.append("%s is %s px wide, more than a %d-pixel "
                                "window shows" % (path, width.group(1),
                                                  MAX_WIDTH))
            if path in drawn and text != drawn[path].render():
                problems.append("%s does not match %s.cpp any more: run "
                                "tests/pictures.py --write"
                                % (path, program))
            # The title the program's source gives now, else the file's.
            title = TITLE.search(text)
            said = html.unescape(title.group(1)) if title else ""
            if path in drawn:
                said = drawn[path].title
            # Both as a reader sees them: any run of blanks is one.
            if alt.split() != said.split():
                problems.append("%s: the alt text of %s is not its "
                                "title:\n  alt:   %s\n  title: %s"
                                % (page, name, " ".join(alt.split()),
                                   " ".join(said.split())))
    for path in drawn:
        if not os.path.isfile(os.path.join(TOP, path)):
            problems.append("%s is not drawn: run tests/pictures.py --write"
                            % path)
    for problem in problems:
        print("FAIL " + problem)
    print("%d pictures, %d problems" % (len(drawn), len(problems)))
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--write", action="store_true",
                        help="draw the pictures again into their folders")
    args = parser.parse_args()
    if args.write:
        for path, svg in pictures():
            with open(os.path.join(TOP, path), "w", encoding="utf-8") as f:
                f.write(svg.render())
            print("wrote " + path)
        return 0
    return check()


if __name__ == "__main__":
    sys.exit(main())
