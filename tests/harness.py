"""Runs a built program as a separate process and compares what it printed.

Every run gets a fresh temporary working directory holding only the files
the case asks for.  Standard output is compared byte for byte, standard error
separately, and the exit status exactly.  A difference is shown with blanks,
tabs and line ends made visible.
"""

import os
import re
import select
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

# A file whose content is this value is made as a directory instead.
DIRECTORY = object()

# The largest finite double, 2**1024 - 2**971, written out in full: what a
# read of a number too large for a double stores.
LARGEST_DOUBLE = (
    "17976931348623157081452742373170435679807056752584499659891747680315"
    "72607800285387605895586327668781715404589535143824642343213268894641"
    "82768467546703537516986049910576551282076245490090389328944075868508"
    "45513394230458323690322294816580855933212334827479782620414472316873"
    "8177180919299881250404026184124858368")


@dataclass
class Case:
    """One run: what goes in, and what must come out."""

    name: str
    stdout: str
    stdin: bytes = b""
    files: dict = field(default_factory=dict)
    status: int = 0
    # Exact text, or a compiled pattern that must match all of it.
    stderr: object = ""


@dataclass
class Target:
    """A built program and how to start it."""

    exe: str
    # Words put before the program, such as wine or valgrind.
    launcher: list = field(default_factory=list)
    # The program runs on a platform whose text streams end lines in CR LF.
    crlf: bool = False
    timeout: float = 10.0

    def command(self):
        return self.launcher + [os.path.abspath(self.exe)]

    def line_ends(self, text):
        """Turns expected text, written with plain newlines, into bytes."""
        if self.crlf:
            text = text.replace("\n", "\r\n")
        return text.encode("utf-8")


def add_target_arguments(parser):
    """The command-line options every test script takes to name a program."""
    parser.add_argument("exe", help="the built program")
    add_launch_arguments(parser)


def add_launch_arguments(parser):
    """The options that say how to start a program and what it writes."""
    parser.add_argument("--launcher", action="append", default=[],
                        help="a word to put before the program (repeatable)")
    parser.add_argument("--crlf", action="store_true",
                        help="expect CR LF line ends on standard output")
    parser.add_argument("--timeout", type=float, default=10.0)


def target_from(args):
    return Target(args.exe, args.launcher, args.crlf, args.timeout)


def as_bytes(data):
    return data.encode("utf-8") if isinstance(data, str) else data


def make_files(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content is DIRECTORY:
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(as_bytes(content))


def run(target, stdin=b"", files=None):
    """Runs the program once in a fresh directory; returns (out, err, status)."""
    with tempfile.TemporaryDirectory(prefix="case-") as folder:
        make_files(folder, files or {})
        proc = subprocess.run(
            target.command(), input=as_bytes(stdin), cwd=folder, capture_output=True,
            timeout=target.timeout)
        return proc.stdout, proc.stderr, proc.returncode


def visible(data):
    """Shows bytes with blanks, tabs, CRs and line ends spelled out."""
    text = data.decode("latin-1")
    out = []
    for ch in text:
        if ch == " ":
            out.append("\u00b7")
        elif ch == "\n":
            out.append("\\n\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch < " " or "\x7f" <= ch:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    lines = "".join(out).splitlines()
    if not text:
        lines.append("(nothing)")
    elif not text.endswith("\n"):
        lines.append("(no line break at the end)")
    return "".join("    | " + line + "\n" for line in lines)


def difference(what, expected, actual):
    """Describes how actual differs from expected, or returns None."""
    if expected == actual:
        return None
    at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
              min(len(expected), len(actual)))
    return ("%s differs at byte %d (blanks shown as \u00b7):\n"
            "  expected %d bytes:\n%s  actual %d bytes:\n%s"
            % (what, at, len(expected), visible(expected), len(actual),
               visible(actual)))


def check(target, case):
    """Runs one case; returns a list of the differences found."""
    try:
        out, err, status = run(target, case.stdin, case.files)
    except subprocess.TimeoutExpired:
        return ["no exit within %.0f s" % target.timeout]
    problems = [difference("standard output", target.line_ends(case.stdout),
                           out)]
    if isinstance(case.stderr, re.Pattern):
        shown = err.decode("latin-1").replace("\r\n", "\n")
        if not case.stderr.fullmatch(shown):
            problems.append("standard error does not match %r:\n%s"
                            % (case.stderr.pattern, visible(err)))
    else:
        problems.append(difference("standard error",
                                   target.line_ends(case.stderr), err))
    if status != case.status:
        problems.append("exit status %d, expected %d" % (status, case.status))
    return [p for p in problems if p]


def first_output(target, length, wait):
    """Starts the program with standard input open but empty and returns
    what reaches a pipe on standard output within `wait` seconds, stopping
    early once `length` bytes have arrived."""
    with tempfile.TemporaryDirectory(prefix="prompt-") as folder:
        proc = subprocess.Popen(
            target.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, cwd=folder)
        got = b""
        deadline = time.monotonic() + wait
        try:
            while len(got) < length:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                ready, _, _ = select.select([proc.stdout], [], [], left)
                if not ready:
                    break
                chunk = os.read(proc.stdout.fileno(), 4096)
                if not chunk:
                    break
                got += chunk
        finally:
            proc.kill()
            proc.wait()
            proc.stdin.close()
            proc.stdout.close()
        return got


def print_failure(name, problems):
    print("FAIL %s" % name)
    for problem in problems:
        print("  " + problem.rstrip("\n").replace("\n", "\n  "))


def report(results):
    """Prints each result and a closing count; returns the exit status."""
    failed = 0
    for name, problems in results:
        if problems:
            failed += 1
            print_failure(name, problems)
        else:
            print("ok   %s" % name)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0
