"""Builds a student's program from its source with the README's command:
g++, C++17, the README's warning options.  An array_show or array_double
that includes show_values.h also gets showValues, from the student's
show_values.cpp when there is one, else from array_passing/common/."""

import os
import re
import shutil
import tempfile

import running

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMON = os.path.join(TOP, "array_passing", "common")
WITH_SHOW_VALUES = ("array_show", "array_double")
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic"]
SANITIZE = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all",
            "-fno-omit-frame-pointer"]
# The compiler's first lines are enough to see what is wrong.
SHOWN_LINES = 30
COMPILE_TIMEOUT = 120.0


class Build:
    """A program built from source into a folder of its own."""

    def __init__(self, program, source, sanitize=False, debug=False,
                 sandbox=None, student=None):
        self.program = program
        self.source = os.path.abspath(source)
        self.folder = tempfile.mkdtemp(prefix="grader-build-")
        running.track(self.folder)
        self.exe = os.path.join(self.folder, program)
        self.command = compile_command(program, self.source, self.exe,
                                       sanitize, debug, student)
        outcome = running.run(self.command, timeout=COMPILE_TIMEOUT,
                              sandbox=sandbox, folder=self.folder)
        self.ok = outcome.status == 0 and os.path.isfile(self.exe)
        self.messages = first_lines((outcome.out + outcome.err)
                                    .decode("utf-8", "replace"))
        if outcome.timed_out:
            self.messages += "(the compiler was stopped after %g s)\n" \
                % COMPILE_TIMEOUT
        elif outcome.not_started:
            self.messages += "the compiler could not be started: %s\n" \
                % outcome.not_started

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        running.untrack(self.folder)


def compile_command(program, source, exe, sanitize=False, debug=False,
                    student=None):
    """The g++ command line that builds `program` from `source`.  A source
    that includes show_values.h gets showValues too: from the
    show_values.cpp nearest to the source in the student's folder, else
    from array_passing/common/."""
    words = ["g++", "-std=c++17"] + WARNINGS
    if sanitize or debug:
        words.append("-g")
    if sanitize:
        words += SANITIZE
    folder = os.path.dirname(source)
    if program in WITH_SHOW_VALUES and includes_show_values(source):
        own = find_file(student or folder, "show_values.cpp", folder)
        if own is None:
            own = os.path.join(COMMON, "show_values.cpp")
        words += ["-I", folder, "-I", os.path.dirname(own), "-I", COMMON,
                  "-o", exe, source, own]
    else:
        words += ["-o", exe, source]
    return words


def includes_show_values(source):
    """Tells a source that includes show_values.h, so it needs showValues
    from elsewhere; one that defines its own does not."""
    try:
        with open(source, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return True
    return re.search(r'#\s*include\s*[<"]show_values\.h[>"]', text) is not None


def find_file(top, name, near):
    """The file called `name` under `top`: the one in `near` if there is
    one, else the shallowest."""
    if os.path.isfile(os.path.join(near, name)):
        return os.path.join(near, name)
    found = []
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        if name in files:
            found.append(os.path.join(root, name))
    return min(found, key=lambda p: (p.count(os.sep), p)) if found else None


def first_lines(text):
    lines = text.splitlines(True)
    if len(lines) <= SHOWN_LINES:
        return text
    return "".join(lines[:SHOWN_LINES]) + "(%d more lines left out)\n" % (
        len(lines) - SHOWN_LINES)
