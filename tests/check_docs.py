#!/usr/bin/env python3
"""Runs the sample sessions of a Markdown page and compares what they show.

A sample is a ```console block.  Its lines that start with "$ " are
commands; the lines after one, up to the next command or the end of the
block, are what the terminal shows.  When the last of them ends in "$", the
output ends without a line break and the shell prompt follows it.

The blocks of a page run one after the other in one fresh folder laid
out like the top of this repository: build/default/bin (the programs under
test), a copy of every program's folder, and tests and grader.  So they run
as a reader who types them in order runs them: a file one block makes is
there for the next, and a "cd" stays in force until another "cd" undoes it.
A command runs through sh with nothing on standard input, and what it shows
is its standard output followed by its standard error; "echo $?" shows the
status of the command before it.

A block of a file's contents (```json, say) that follows a line ending in
"`PATH`:" (a blank line between them or not) must be that file of this repository, byte for byte: a page
that shows a default file shows it as it is.  One that follows a line
ending in "lines of `PATH`:" shows parts of that file: each run of lines
between blank lines must be lines of the file in a row, and the runs must
come in the file's order, so that a page that quotes a source quotes it
as it is now.

A command that is nothing but a program that reads the keyboard is a
session at the keyboard (see keyboard.py): each time the program waits
for input the rest of the page's line is typed, so the screen, typed values
echoed, must come out as the block shows.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from keyboard import keyboard  # noqa: E402
from showing import difference  # noqa: E402

TESTS = os.path.dirname(os.path.abspath(__file__))
KEYBOARD = re.compile(r"build/default/bin/(%s)" % "|".join(
    harness.KEYBOARD))


def blocks(page):
    """Yields (line number, lines) for each console block."""
    lines = page.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```console":
            start = i + 1
            end = lines.index("```", start)
            yield start + 1, lines[start:end]
            i = end
        i += 1


def shown_files(page):
    """Yields (line number, path, lines, whole) for each block that shows a
    file of the repository: one right after a line ending in "`PATH`:"
    (whole), or in "lines of `PATH`:" (parts of it)."""
    lines = page.split("\n")
    for i in range(2, len(lines)):
        before = lines[i - 1] if lines[i - 1].strip() else lines[i - 2]
        named = re.search(r"(\blines of )?`([\w./-]+)`:$", before)
        if named and re.fullmatch(r"```\w+", lines[i].strip()) \
                and lines[i].strip() not in ("```console", "```sh"):
            end = lines.index("```", i + 1)
            yield i + 2, named.group(2), lines[i + 1:end], not named.group(1)


def runs_of_lines(lines):
    """(index of its first line, lines) for each run between blank lines."""
    runs, start = [], None
    for k, line in enumerate(lines + [""]):
        if line.strip() and start is None:
            start = k
        elif not line.strip() and start is not None:
            runs.append((start, lines[start:k]))
            start = None
    return runs


def check_shown_file(path, lines, whole=True):
    """How a block differs from the file it shows (or from the parts of it
    it shows), or []."""
    try:
        with open(os.path.join(harness.TOP, path), encoding="utf-8") as f:
            wanted = f.read()
    except OSError as error:
        return ["the page shows %s, which cannot be read: %s"
                % (path, error.strerror)]
    if not whole:
        have, at = wanted.split("\n"), 0
        for start, run in runs_of_lines(lines):
            found = next((k for k in range(at, len(have) - len(run) + 1)
                          if have[k:k + len(run)] == run), None)
            if found is None:
                return ["the block's lines %d to %d are not lines of %s in "
                        "a row%s:\n%s"
                        % (start + 1, start + len(run), path,
                           ", after the ones before them" if at else "",
                           "\n".join("  | " + line for line in run))]
            at = found + len(run)
        return []
    problem = difference("the block, against %s" % path,
                         wanted.encode("utf-8"),
                         ("\n".join(lines) + "\n").encode("utf-8"))
    return [problem] if problem else []


def sessions(lines):
    """Yields (command, expected bytes) pairs of one block."""
    pairs = []
    for line in lines:
        if line.startswith("$ "):
            pairs.append((line[2:], []))
        elif pairs:
            pairs[-1][1].append(line)
    for command, output in pairs:
        text = "".join(line + "\n" for line in output)
        if text.endswith("$\n"):
            text = text[:-2]
        yield command, text.encode("utf-8")


def make_folder(folder, args):
    """Puts the programs, the checks and the sample programs in reach."""
    bin_dir = os.path.join(folder, "build", "default", "bin")
    os.makedirs(bin_dir)
    for program in harness.PROGRAMS:
        exe = os.path.abspath(os.path.join(args.bin, program + args.suffix))
        link = os.path.join(bin_dir, program)
        if args.launcher:
            with open(link, "w") as f:
                f.write("#!/bin/sh\nexec %s \"$@\"\n"
                        % " ".join(shlex.quote(w)
                                   for w in args.launcher + [exe]))
            os.chmod(link, 0o755)
        else:
            os.symlink(exe, link)
    os.symlink(TESTS, os.path.join(folder, "tests"))
    os.symlink(harness.GRADER, os.path.join(folder, "grader"))
    # Copies, so that a sample may change a program's source.
    for top in sorted({path.split("/")[0]
                       for path in harness.FOLDERS.values()}):
        shutil.copytree(os.path.join(harness.TOP, top),
                        os.path.join(folder, top))


# After each command the shell writes its current folder here, so that a
# "cd" carries over to the next command as it does in a reader's terminal.
AFTER = '\n__status=$?; pwd -P > "$DOCS_FOLDER_FILE"; exit $__status'


def run_command(command, session, args):
    """Runs one command line through sh in the session's current folder;
    returns (shown bytes, status) and moves the session to the folder the
    command ended in."""
    where = session["state"]
    env = dict(os.environ, DOCS_FOLDER_FILE=where)
    for _ in range(args.retries + 1):
        proc = subprocess.run(["sh", "-c", command + AFTER],
                              cwd=session["cwd"], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=args.timeout)
        # See the --retries option: a start that failed at once, silently.
        if (proc.stdout, proc.stderr, proc.returncode) != (b"", b"", 1):
            break
    if os.path.exists(where):
        with open(where) as f:
            session["cwd"] = f.read().rstrip("\n")
        os.remove(where)
    return proc.stdout + proc.stderr, proc.returncode


# The compilers a page may call by name; a block that calls one that this
# machine lacks is skipped.
COMPILERS = ("g++", "clang++")
# A lost-output line whose reason is a failed read of standard input.
READ_ERROR = re.compile(rb"cannot write output: (Is a directory|Bad file "
                        rb"descriptor)")
# What file_numbers says of a folder named numbers.txt, which only GNU
# libstdc++ opens and then fails to read.
FOLDER_READ = b"cannot read numbers.txt: Is a directory"
# Where a report names an absolute path, the documents write this in place
# of the folder the repository was cloned into.
CLONE = b"/path/to/fixed-arrays"
# What changes from run to run in a sanitizer's report, and what the pages
# write instead: the process number and the memory addresses.
RUN_TO_RUN = [(re.compile(rb"==\d+=="), b"==PID=="),
              (re.compile(rb"\b0x[0-9a-f]{8,}\b"), b"0x...")]


def placeholders(shown, folder):
    """Puts CLONE in place of this checkout's folder and of the block's
    own folder, which stands for it, and the pages' words for what changes
    from run to run in place of it."""
    for path in (os.path.realpath(harness.TOP), folder):
        shown = shown.replace(path.encode() + b"/", CLONE + b"/")
    for pattern, word in RUN_TO_RUN:
        shown = pattern.sub(word, shown)
    return shown


def skip_reason(args, commands):
    """Why a block cannot run on this machine or this build, if it cannot."""
    if not shutil.which("bwrap") and any(b"bubblewrap" in out
                                         for _, out in commands):
        # What the grader says of its sandbox depends on this machine.
        return "it shows the grader's sandbox, and bwrap is not installed"
    native = not args.launcher and not args.crlf
    if not native and any(KEYBOARD.fullmatch(c)
                          or c.startswith(("tests/", "grader/"))
                          for c, _ in commands):
        return "a keyboard session or the grader runs only natively"
    if args.crlf and any(READ_ERROR.search(out) for _, out in commands):
        return "the Windows runtime words a failed read otherwise"
    if (args.libcxx or args.crlf) and any(FOLDER_READ in out
                                          for _, out in commands):
        return ("a folder named numbers.txt reads as an empty file on "
                "libc++ and cannot be opened on Windows")
    for command, _ in commands:
        word = command.split()[0] if command.split() else ""
        if word in COMPILERS and not shutil.which(word):
            return "%s is not installed" % word
    return None


def check_block(args, lines, session):
    """Runs one block in the page's session; returns (problems, why it was
    skipped or None)."""
    problems = []
    status = 0
    commands = list(sessions(lines))
    if not commands:
        return ["the block runs no command"], None
    skipped = skip_reason(args, commands)
    if skipped:
        return [], skipped
    for command, expected in commands:
        problem = None
        try:
            if command == "echo $?":
                shown = b"%d\n" % status
            elif KEYBOARD.fullmatch(command):
                exe = os.path.join(session["cwd"], command)
                shown, problem = keyboard([exe], expected, session["cwd"],
                                          args.timeout)
            else:
                shown, status = run_command(command, session, args)
        except subprocess.TimeoutExpired:
            shown, problem = b"", "no exit within %.0f s" % args.timeout
        if args.crlf:
            shown = shown.replace(b"\r\n", b"\n")
        shown = placeholders(shown, session["top"])
        found = [p for p in (problem, difference(
            "what the terminal shows", expected, shown)) if p]
        problems += ["$ %s\n%s" % (command, p) for p in found]
    # The page's other commands, the ```sh blocks among them, run from the
    # top folder: a block that moves elsewhere must come back.
    here, top = (os.path.realpath(session[k]) for k in ("cwd", "top"))
    if here != top:
        problems.append("the block ends in %s, not in the top folder, where "
                        "the page's next commands run"
                        % os.path.relpath(here, top))
    return problems, None


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("page", help="a Markdown file")
    parser.add_argument("bin", help="the folder of the built programs")
    parser.add_argument("--suffix", default="",
                        help="the programs' file name ending, such as .exe")
    harness.add_launch_arguments(parser)
    args = parser.parse_args()
    if not os.path.isfile(args.page):
        sys.exit("check_docs.py: there is no page %s (each program's folder "
                 "holds one, README.md; see TESTING.md, \"Adding a "
                 "program\")" % args.page)
    with open(args.page, encoding="utf-8") as f:
        page = f.read()
    results = []
    name = os.path.relpath(os.path.abspath(args.page), harness.TOP)
    found = list(blocks(page))
    for number, path, lines, whole in shown_files(page):
        results.append(("%s: %s as shown at line %d" % (name, path, number),
                        check_shown_file(path, lines, whole)))
    if not found:
        results.append(("%s samples" % name, ["no console block found"]))
    with tempfile.TemporaryDirectory(prefix="docs-") as folder, \
            tempfile.TemporaryDirectory(prefix="docs-state-") as state:
        make_folder(folder, args)
        # Where each command leaves its folder: outside the reader's.
        session = {"top": folder, "cwd": folder,
                   "state": os.path.join(state, "folder")}
        for number, lines in found:
            problems, skipped = check_block(args, lines, session)
            if skipped:
                print("skip %s sample at line %d: %s"
                      % (name, number, skipped))
            else:
                results.append(("%s sample at line %d" % (name, number),
                                problems))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
