#!/usr/bin/env python3
"""Checks that grader/check grades what a class taught with Visual Studio
hands in: a source that includes the project's precompiled header (pch.h,
stdafx.h) without handing it in, built as if it were empty and said so;
one whose header is handed in beside it, which is the one used, whatever
its case and however it is included; and a source saved as UTF-16 with its
byte order mark, either order, or as UTF-8 with one, graded as the text it
is and found by its words under a name of the student's, the student's
file left as it was.  Each fixture is made at test time from the project's
own sources of pin_compare and drop_lowest.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import harness

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TESTS)
CHECK = os.path.join(TOP, "grader", "check")
SOURCES = {
    "pin_compare": os.path.join(TOP, "pin_check", "pin_compare",
                                "pin_compare.cpp"),
    "drop_lowest": os.path.join(TOP, "test_scores", "drop_lowest",
                                "drop_lowest.cpp"),
}
IOSTREAM = "#include <iostream>\n"
FULL = re.compile(r"^ok   (pin_compare|drop_lowest): .*; 10 of 10 points$",
                  re.M)
NOTE = ('note: "%s" is Visual Studio\'s precompiled header, which was not '
        'handed in: checked as if it were empty\n')
# Beyond ASCII, and beyond UTF-16's first plane (a pair of surrogates), so
# that a source read as anything but UTF-16 is seen to be so.
LETTERS = "// Übung 3: ½ of a café's 😀 scores\n"


def source(program, include=None, header_holds_iostream=False):
    """The project's source of `program`, its first line an #include of
    `include` when given; with header_holds_iostream, its own #include of
    <iostream> left to that header, so that it builds only with the
    student's header."""
    with open(SOURCES[program], encoding="utf-8") as f:
        text = f.read()
    if header_holds_iostream:
        assert IOSTREAM in text
        text = text.replace(IOSTREAM, "")
    if include is not None:
        text = "#include %s\n" % include + text
    return text


def run(words, folder):
    proc = subprocess.run([CHECK] + words, cwd=folder,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=300)
    return proc.stdout.decode("utf-8", "replace"), proc.returncode


# (what, program, #include added, {header handed in beside it: text},
#  note shown or None)
HEADERS = [
    ('"pch.h" not handed in', "pin_compare", '"pch.h"', {}, "pch.h"),
    ("<StdAfx.h> not handed in", "drop_lowest", "<StdAfx.h>", {},
     "StdAfx.h"),
    ('"pch.h" handed in', "pin_compare", '"pch.h"', {"pch.h": IOSTREAM},
     None),
    ('<Pch.h>, handed in as pch.h', "drop_lowest", "<Pch.h>",
     {"pch.h": IOSTREAM}, None),
    ('"stdafx.h", handed in as StdAfx.h', "pin_compare", '"stdafx.h"',
     {"StdAfx.h": IOSTREAM}, None),
]


def headers(root):
    """Each row of HEADERS, checked as a source given by its path, with
    feedback written: all 10 points, and the note in the report and the
    feedback where the header was not handed in.  A handed-in header holds
    the source's <iostream>, so it is seen to be used."""
    results = []
    for number, (what, program, include, handed, note) in enumerate(
            HEADERS):
        folder = os.path.join(root, "headers%d" % number, "student")
        os.makedirs(folder)
        with open(os.path.join(folder, program + ".cpp"), "w",
                  encoding="utf-8") as f:
            f.write(source(program, include, bool(handed)))
        for name, text in handed.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        output, status = run([program, program + ".cpp", "--count=5",
                              "--feedback", "out"], folder)
        try:
            with open(os.path.join(folder, "out", "student.txt"),
                      encoding="utf-8") as f:
                feedback = f.read()
        except OSError as error:
            feedback = "no feedback: %s" % error
        problems = []
        if status != 0 or not FULL.search(output):
            problems.append("exit status %d, not all 10 points" % status)
        for name, text in (("report", output), ("feedback", feedback)):
            if note is not None and NOTE % note not in text:
                problems.append("the %s lacks %r" % (name, NOTE % note))
            if note is None and "precompiled header" in text:
                problems.append("the %s speaks of a precompiled header"
                                % name)
        if problems:
            problems += ["the report was:\n" + output,
                         "the feedback was:\n" + feedback]
        results.append((what, problems))
    return results


def utf16(text, codec):
    return "\ufeff".encode(codec) + text.encode(codec)


# (what, the bytes of drop_lowest's source as saved, its name)
WINDOWS_CRLF = (LETTERS + source("drop_lowest")).replace("\n", "\r\n")
ENCODINGS = [
    ("UTF-16 LE with a byte order mark", utf16(WINDOWS_CRLF, "utf-16-le"),
     "Lab 3.cpp"),
    ("UTF-16 BE with a byte order mark", utf16(WINDOWS_CRLF, "utf-16-be"),
     "lab3.cpp"),
    ("UTF-8 with a byte order mark", "\ufeff".encode() +
     WINDOWS_CRLF.encode(), "scores.cpp"),
    ("UTF-16 LE with a byte order mark, saved as text",
     utf16(WINDOWS_CRLF, "utf-16-le"), "scores.txt"),
]


def encodings(root):
    """Each row of ENCODINGS, in a student's folder of its own under the
    student's name: found by its words, all 10 points, the file as it was;
    and, given by its path, all 10 points too.  A file that starts with a
    byte order mark and holds NUL characters is no source all the same."""
    results = []
    for number, (what, data, name) in enumerate(ENCODINGS):
        folder = os.path.join(root, "encoding%d" % number)
        os.makedirs(folder)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        problems = []
        output, status = run([os.path.basename(folder), "--count=0",
                              "--program", "drop_lowest"], root)
        found = "note: found %s, by its words ('Enter test score number')" \
            % os.path.join(os.path.basename(folder), name)
        if not FULL.search(output) or found not in output:
            problems.append("in a folder: not found by its words with all "
                            "10 points:\n" + output)
        output, status = run(["drop_lowest", path, "--count=5"], root)
        if status != 0 or not FULL.search(output):
            problems.append("given by its path: exit status %d, not all 10 "
                            "points:\n%s" % (status, output))
        with open(path, "rb") as f:
            if f.read() != data:
                problems.append("the student's file was changed")
        results.append((what, problems))

    folder = os.path.join(root, "binary")
    os.makedirs(folder)
    with open(os.path.join(folder, "drop_lowest.cpp"), "wb") as f:
        f.write(b"\xff\xfe" + b"\0" * 64 + b"\x7fELF")
    output, _ = run(["binary", "--count=0", "--program", "drop_lowest"],
                    root)
    said = ("missing drop_lowest: drop_lowest.cpp is not text, so it was not "
            "taken for a source: ask for the .cpp")
    results.append(("a byte order mark before NUL characters is not text",
                    [] if said in output else ["lacks %r:\n%s"
                                               % (said, output)]))
    return results


def main():
    root = tempfile.mkdtemp(prefix="grader-windows-")
    results = []
    try:
        for name, test in (("precompiled headers", headers),
                           ("sources saved by Windows editors", encodings)):
            try:
                results += test(root)
            except Exception as error:
                results.append((name, ["raised %s: %s"
                                       % (type(error).__name__, error)]))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
