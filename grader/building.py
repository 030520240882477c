"""Builds a student's program from its source with the README's command:
g++, C++17, the README's warning options; array_show and array_double also
get showValues, from the student's show_values.cpp when there is one, else
from array_passing/common/."""

import os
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
                 sandbox=None):
        self.program = program
        self.source = os.path.abspath(source)
        self.folder = tempfile.mkdtemp(prefix="grader-build-")
        running.track(self.folder)
        self.exe = os.path.join(self.folder, program)
        self.command = compile_command(program, self.source, self.exe,
                                       sanitize, debug)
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


def compile_command(program, source, exe, sanitize=False, debug=False):
    """The g++ command line that builds `program` from `source`."""
    words = ["g++", "-std=c++17"] + WARNINGS
    if sanitize or debug:
        words.append("-g")
    if sanitize:
        words += SANITIZE
    if program in WITH_SHOW_VALUES:
        folder = os.path.dirname(source)
        own = os.path.join(folder, "show_values.cpp")
        words += ["-I", folder, "-I", COMMON, "-o", exe, source,
                  own if os.path.isfile(own)
                  else os.path.join(COMMON, "show_values.cpp")]
    else:
        words += ["-o", exe, source]
    return words


def first_lines(text):
    lines = text.splitlines(True)
    if len(lines) <= SHOWN_LINES:
        return text
    return "".join(lines[:SHOWN_LINES]) + "(%d more lines left out)\n" % (
        len(lines) - SHOWN_LINES)
