#!/usr/bin/env python3
"""Unit tests of grader/finding.py: which file of a hand-in is taken for
which program, and what the notes say of it.  Each case lays out a
hand-in of its own in a fresh folder: names of programs inside longer
names, in any case and with any separators, copies, a .txt or .cpp.txt
that holds C++, documents, the files an operating system adds, a folder
named after the program, a source known by its words, and built programs
beside their sources; which sources are left to be known by what they
print, and which program a source's output makes it.

Run from anywhere: python3 tests/unit_finding.py
"""

import os
import shutil
import sys
import tempfile

import units
from units import same

import finding  # noqa: E402 (made importable by units)
from programs import PROGRAMS  # noqa: E402

CPP = "#include <iostream>\nint main() { return 0; }\n"
CRLF_CPP = "#include <iostream>\r\nint main()\r\n{\r\n    return 0;\r\n}\r\n"
NOTES = "Lab 7\nI could not finish the last part.\n"
# A zip's header, as a .docx starts; a PDF's; a Mac's AppleDouble file.
DOCX = b"PK\x03\x04\x14\x00\x06\x00\x08\x00\x00\x00!\x00"
PDF = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n\x00"
APPLE_DOUBLE = b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        "
OS_JUNK = {"Thumbs.db": b"\xd0\xcf\x11\xe0\x00", "desktop.ini":
           "[.ShellClassInfo]\n", ".DS_Store": b"\x00\x00\x00\x01Bud1",
           "__MACOSX/._drop_lowest.cpp": APPLE_DOUBLE,
           "__MACOSX/lab/._drop_lowest.cpp": APPLE_DOUBLE,
           "._drop_lowest.cpp": APPLE_DOUBLE}


def elf(machine=None):
    """The head of a program built for Linux on this machine's processor,
    or on another."""
    number = finding.ELF_MACHINE if machine is None else machine
    return b"\x7fELF\x02\x01\x01" + b"\x00" * 11 \
        + number.to_bytes(2, "little") + b"\x00" * 12


OTHER_MACHINE = 3 if finding.ELF_MACHINE != 3 else 62
OLD, NEW = 1_000_000_000, 1_100_000_000


def missing(program, looked_at=()):
    """The "missing" note of a hand-in with no file for the program."""
    text = ("no %s, %s.exe or %s.cpp in HAND-IN or up to 6 folders below "
            "it, in any spelling" % (program, program, program))
    if looked_at:
        text += "; looked at " + ", ".join(looked_at)
    return text


# (what, files, program, the file taken or None, the notes).  A file is
# its text (str), its bytes, or (text or bytes, mode, mtime).
TABLE = [
    ("its own name", {"flat_rate_pay.cpp": CPP}, "flat_rate_pay",
     "flat_rate_pay.cpp", []),
    ("in a longer name", {"Lab 7 - Array Show.cpp": CPP}, "array_show",
     "Lab 7 - Array Show.cpp",
     ["found HAND-IN/Lab 7 - Array Show.cpp, by its name"]),
    ("case, blanks and dashes", {"ARRAY-DOUBLE.CPP": CPP}, "array_double",
     "ARRAY-DOUBLE.CPP", ["found HAND-IN/ARRAY-DOUBLE.CPP, by its name"]),
    ("run together in camel case", {"elementShow.cc": CPP}, "element_show",
     "elementShow.cc", ["found HAND-IN/elementShow.cc, by its name"]),
    ("dots between the words", {"element.show.c++": CPP}, "element_show",
     "element.show.c++", ["found HAND-IN/element.show.c++, by its name"]),
    ("a copy's number", {"table_show (1).cpp": CPP}, "table_show",
     "table_show (1).cpp", ["found HAND-IN/table_show (1).cpp, by its name"]),
    ("Windows' copy", {"table_show - Copy (2).cpp": CPP}, "table_show",
     "table_show - Copy (2).cpp",
     ["found HAND-IN/table_show - Copy (2).cpp, by its name"]),
    ("a longer name after the program's", {"drop_lowest_v2.cxx": CPP},
     "drop_lowest", "drop_lowest_v2.cxx",
     ["found HAND-IN/drop_lowest_v2.cxx, by its name"]),
    ("a longer name that holds another program's", {
        "lab7_array_double.cpp": CPP}, "array_show", None,
     [missing("array_show", ["lab7_array_double.cpp"])]),
    ("a name that holds two programs' is neither's", {
        "element_show and array_show.cpp": CPP}, "array_show", None,
     [missing("array_show", ["element_show and array_show.cpp"])]),
    ("a name that holds two programs' is neither's", {
        "element_show and array_show.cpp": CPP}, "element_show", None,
     [missing("element_show", ["element_show and array_show.cpp"])]),
    ("a built program's copy", {"Drop Lowest (1)": (elf(), 0o755, NEW)},
     "drop_lowest", "Drop Lowest (1)",
     ["found HAND-IN/Drop Lowest (1), by its name"]),
    ("a .cpp.txt that holds C++", {"Division_Sales.cpp.txt": CPP},
     "division_sales", "Division_Sales.cpp.txt",
     ["found HAND-IN/Division_Sales.cpp.txt, by its name, a text file that "
      "holds C++, graded as the source it is"]),
    ("a .txt that holds C++ with CR LF line ends",
     {"PIN_COMPARE.TXT": CRLF_CPP}, "pin_compare", "PIN_COMPARE.TXT",
     ["found HAND-IN/PIN_COMPARE.TXT, by its name, a text file that holds "
      "C++, graded as the source it is"]),
    ("a .txt that holds no C++", {"pin_compare.txt": NOTES}, "pin_compare",
     None, ["pin_compare.txt: handed in as a .txt that holds no C++ program: "
            "ask for the .cpp", missing("pin_compare", ["pin_compare.txt"])]),
    ("a document", {"Division Sales.docx": DOCX}, "division_sales", None,
     ["Division Sales.docx: handed in as a .docx, which the grader cannot "
      "read: ask for the .cpp",
      missing("division_sales", ["Division Sales.docx"])]),
    ("a document with a longer name", {"Lab7 flat_rate_pay.pdf": PDF},
     "flat_rate_pay", None,
     ["Lab7 flat_rate_pay.pdf: handed in as a .pdf, which the grader cannot "
      "read: ask for the .cpp",
      missing("flat_rate_pay", ["Lab7 flat_rate_pay.pdf"])]),
    ("a .cpp that is not text", {"element_show.cpp": b"\x00\x00binary"},
     "element_show", None,
     ["element_show.cpp is not text, so it was not taken for a source: ask "
      "for the .cpp", missing("element_show", ["element_show.cpp"])]),
    ("only what an operating system adds", OS_JUNK, "drop_lowest", None,
     [missing("drop_lowest")]),
    ("what an operating system adds beside the source",
     dict(OS_JUNK, **{"lab/drop_lowest.cpp": CPP}), "drop_lowest",
     "lab/drop_lowest.cpp", []),
    ("hidden and cache folders are passed over", {
        ".git/flat_rate_pay.cpp": CPP,
        "x/__pycache__/flat_rate_pay.cpp": CPP}, "flat_rate_pay", None,
     [missing("flat_rate_pay")]),
    ("main.cpp of a folder named after the program", {
        "Flat Rate Pay/main.cpp": CPP, "Flat Rate Pay/notes.txt": NOTES},
     "flat_rate_pay", "Flat Rate Pay/main.cpp",
     ["found HAND-IN/Flat Rate Pay/main.cpp, as main.cpp of the folder Flat "
      "Rate Pay"]),
    ("main.cpp of a project's source folder", {
        "parallel-pay/src/main.cpp": CPP}, "parallel_pay",
     "parallel-pay/src/main.cpp",
     ["found HAND-IN/parallel-pay/src/main.cpp, as main.cpp of the folder "
      "parallel-pay"]),
    ("the only source of a folder named after the program", {
        "ArrayDouble/Source.cpp": CPP}, "array_double",
     "ArrayDouble/Source.cpp",
     ["found HAND-IN/ArrayDouble/Source.cpp, as Source.cpp of the folder "
      "ArrayDouble"]),
    ("a source known by its words", {
        "lab.cpp": CPP + '// std::cout << "The numbers are: ";\n'},
     "file_numbers", "lab.cpp",
     ["found HAND-IN/lab.cpp, by its words ('The numbers are')"]),
    # element_show and array_show print only numbers: their routines'
    # names tell them.
    ("a source known by the routines it names", {
        "Program3.cpp": CPP + "void showValue(int num) { }\n"},
     "element_show", "Program3.cpp",
     ["found HAND-IN/Program3.cpp, by the routines it names (showValue)"]),
    ("showValues alone is array_show's", {
        "Program2.cpp": CPP + "void showValues(int n[], int s);\n"},
     "array_show", "Program2.cpp",
     ["found HAND-IN/Program2.cpp, by the routines it names (showValues)"]),
    ("showValues beside doubleArray is array_double's, not array_show's", {
        "Program1.cpp": CPP + "void showValues(int n[], int s);\n"
        "void doubleArray(int n[], int s);\n"},
     "array_show", None, [missing("array_show", ["Program1.cpp"])]),
    ("routines without a main are a part, not a program", {
        "show_values.cpp": "void showValues(int nums[], int size) { }\n"},
     "array_show", None, [missing("array_show", ["show_values.cpp"])]),
    ("a source with two programs' words is neither's", {
        "lab.cpp": CPP + "// The numbers are\n// earn the same hourly rate\n"},
     "file_numbers", None, [missing("file_numbers", ["lab.cpp"])]),
    ("of two copies, the newer", {
        "first/array_show.cpp": (CPP, 0o644, OLD),
        "second/Array Show.cpp": (CPP, 0o644, NEW)}, "array_show",
     "second/Array Show.cpp",
     ["found HAND-IN/second/Array Show.cpp, by its name",
      "also found, not checked: HAND-IN/first/array_show.cpp (older)"]),
    ("a built program newer than its source", {
        "drop_lowest": (elf(), 0o755, NEW),
        "drop_lowest.cpp": (CPP, 0o644, OLD)}, "drop_lowest", "drop_lowest",
     []),
    ("a built program older than its source", {
        "drop_lowest": (elf(), 0o755, OLD),
        "drop_lowest.cpp": (CPP, 0o644, NEW)}, "drop_lowest",
     "drop_lowest.cpp",
     ["HAND-IN/drop_lowest is older than drop_lowest.cpp: the source is "
      "checked"]),
    ("a built program that is not executable", {
        "drop_lowest": (elf(), 0o644, NEW),
        "drop_lowest.cpp": (CPP, 0o644, OLD)}, "drop_lowest",
     "drop_lowest.cpp",
     ["HAND-IN/drop_lowest is not executable: its source drop_lowest.cpp "
      "is checked"]),
    ("a program built for another processor", {
        "drop_lowest": (elf(OTHER_MACHINE), 0o755, NEW),
        "drop_lowest.cpp": (CPP, 0o644, OLD)}, "drop_lowest",
     "drop_lowest.cpp",
     ["HAND-IN/drop_lowest is built for another processor: its source "
      "drop_lowest.cpp is checked"]),
    ("a Windows program beside its source", {
        "Flat Rate Pay.exe": (b"MZ\x90\x00\x03", 0o644, NEW),
        "flat_rate_pay.cpp": (CPP, 0o644, OLD)}, "flat_rate_pay",
     "flat_rate_pay.cpp",
     ["HAND-IN/Flat Rate Pay.exe is a Windows program: its source "
      "flat_rate_pay.cpp is checked"]),
]

# A source that nothing else claims, run on the first case of the
# program named: (what, [(program, what it printed, None when stopped)],
# the programs missing, (the program taken, how) or None).
EIGHT = b"5 10 15 20 25 30 35 40 "
BY_OUTPUT = [
    ("exactly a missing program's output", [("element_show", EIGHT)],
     ["element_show", "array_show"],
     ("element_show", "by what it prints (its output on the case 'the "
      "eight values')")),
    ("exactly the output of a program found otherwise",
     [("element_show", EIGHT)], ["array_show"], None),
    ("a found program's output, on the input missing programs share", [
        ("array_show", b"SUCCESS: pin1 and pin2 are different.\n"
                       b"SUCCESS: pin1 and pin3 are different.\n"
                       b"SUCCESS: pin1 and pin1 report to be the same.\n")],
     ["element_show", "array_show"], None),
    ("nearly one program's output, and no other's",
     [("element_show", EIGHT.rstrip() + b"\n")], ["element_show"],
     ("element_show", "by what it prints (its output on the case 'the "
      "eight values', differing only in blanks and the line breaks at its "
      "end)")),
    ("nearly, in the case of its letters, on its own input", [
        ("element_show", b""),
        ("drop_lowest", b"enter test score number 1: enter test score "
         b"number 2: enter test score number 3: enter test score number 4:  "
         b"the average with the lowest score dropped is 72.3.\n")],
     ["element_show", "drop_lowest"],
     ("drop_lowest", "by what it prints (its output on the case 'four "
      "scores on one line', differing only in the case of its letters)")),
    ("a missing program's numbers, but others", [
        ("element_show", b"5 10 15 20 25 30 35 41 ")], ["element_show"],
     None),
    ("a run stopped by a limit", [("element_show", None)],
     ["element_show"], None),
]


def by_output(printed, missing, want):
    cases = [(finding.FIRSTS[program], out) for program, out in printed]
    return same("the program taken", finding.by_output(cases, missing),
                want)


def unclaimed():
    """The sources only what they print may tell: not those known by
    name, folder, words or routines, nor a source without main."""
    top = hand_in({
        "Program1.cpp": CPP, "Program7.cpp": CPP + "// The numbers are\n",
        "Program3.cpp": CPP + "void showValue(int num) { }\n",
        "pin_compare.cpp": CPP, "drop_lowest/main.cpp": CPP,
        "show_values.cpp": "void showValues(int nums[], int size) { }\n",
        "lab/lab.cpp": CPP})
    try:
        left = [os.path.relpath(p, top)
                for p in finding.unclaimed(finding.Folder([top]))]
    finally:
        shutil.rmtree(top)
    return same("the sources left", left, ["Program1.cpp", "lab/lab.cpp"])


def first_inputs():
    """Five programs read nothing: their first cases are one run."""
    cases = finding.first_inputs(["element_show", "pin_compare",
                                  "drop_lowest", "array_show"])
    return same("the cases run", [c.name for c in cases],
                ["the eight values", "four scores on one line"])


# One hand-in of many spellings: the file each program is found in.
MANY = {
    "Lab 7 - Array Show.cpp": CPP,
    "ARRAY-DOUBLE.CPP": CPP,
    "Flat Rate Pay/main.cpp": CPP,
    "table_show.cpp.txt": CPP,
    "pin_compare.txt": NOTES,
    "Division Sales.docx": DOCX,
    "lab.cpp": CPP + "// The numbers are\n",
    "element_show.cpp": b"\x00\x00binary",
    "._drop_lowest.cpp": APPLE_DOUBLE,
    "__MACOSX/._parallel_pay.cpp": APPLE_DOUBLE,
}
MANY_FOUND = {
    "flat_rate_pay": "Flat Rate Pay/main.cpp", "parallel_pay": None,
    "file_numbers": "lab.cpp", "element_show": None,
    "array_show": "Lab 7 - Array Show.cpp",
    "array_double": "ARRAY-DOUBLE.CPP", "drop_lowest": None,
    "division_sales": None, "table_show": "table_show.cpp.txt",
    "pin_compare": None,
}


def hand_in(files):
    """A fresh folder holding the files."""
    top = tempfile.mkdtemp(prefix="unit-finding-")
    for name, content in files.items():
        mode, when = 0o644, None
        if isinstance(content, tuple):
            content, mode, when = content
        path = os.path.join(top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        os.chmod(path, mode)
        if when is not None:
            os.utime(path, (when, when))
    return top


def found(files, program):
    """(the file taken, relative to the hand-in, or None; the notes with
    the hand-in's folder as HAND-IN)."""
    top = hand_in(files)
    try:
        path, notes = finding.find([top], program)
    finally:
        shutil.rmtree(top)
    return (path and os.path.relpath(path, top),
            [note.replace(top, "HAND-IN") for note in notes])


def one(files, program, path, notes):
    got_path, got_notes = found(files, program)
    return (same("the file taken", got_path, path)
            + same("the notes", got_notes, notes))


def many_spellings():
    top = hand_in(MANY)
    try:
        walked = finding.Folder([top])
        taken = {}
        for program in PROGRAMS:
            path, _ = finding.find([top], program, found=walked)
            taken[program] = path and os.path.relpath(path, top)
    finally:
        shutil.rmtree(top)
    # A program the hand-in holds nothing of is found nowhere, however
    # many programs there are.
    return same("the file of each program", taken,
                {p: MANY_FOUND.get(p) for p in PROGRAMS})


CASES = [("%s: %s" % (program, what), lambda c=(f, program, p, n): one(*c))
         for what, f, program, p, n in TABLE] + [
    ("one hand-in of many spellings", many_spellings),
    ("the sources left for what they print", unclaimed),
    ("the inputs they are run on", first_inputs)] + [
    ("by what it prints: %s" % what, lambda c=(p, m, w): by_output(*c))
    for what, p, m, w in BY_OUTPUT] + [
    # Notepad can save a text file with a byte order mark before its
    # first line, which g++ takes.
    ("drop_lowest: a .txt that holds C++ after a byte order mark",
     lambda: one({"drop_lowest.txt": "\ufeff" + CPP}, "drop_lowest",
                 "drop_lowest.txt",
                 ["found HAND-IN/drop_lowest.txt, by its name, a text file "
                  "that holds C++, graded as the source it is"]))]

if __name__ == "__main__":
    sys.exit(units.run(CASES))
