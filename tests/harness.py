"""Runs a built program as a separate process and compares what it printed.

Every run gets a fresh temporary working directory holding only the files
the case asks for.  Standard output is compared byte for byte, standard error
separately, and the exit status exactly.  A difference is shown with blanks,
tabs and line ends made visible.
"""

import contextlib
import errno
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

# The ten programs, in the order their tables are checked.
PROGRAMS = ["flat_rate_pay", "parallel_pay", "file_numbers", "element_show",
            "array_show", "array_double", "drop_lowest", "division_sales",
            "table_show", "pin_compare"]

# A file whose content is this value is made as a directory instead; as
# standard input, the case's folder is opened.
DIRECTORY = object()
# Standard input closed before the program starts.
CLOSED = object()


@dataclass
class Fifo:
    """A named pipe that gets data written once the program opens it."""

    data: bytes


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
    # Bytes, or DIRECTORY or CLOSED.
    stdin: object = b""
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
    # Runs whose start failed are made again this many times; see
    # add_launch_arguments and start_failed.
    retries: int = 0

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
    # Seen here: about one start in 4000 under wine ends at once with status
    # 1 and no output, whichever the program.  No case expects that of the
    # programs themselves, which always say why they fail.
    parser.add_argument("--retries", type=int, default=0,
                        help="rerun a run that exits 1 and prints nothing")


def target_from(args):
    """The program the arguments name; stops with a message when the file
    is not there or cannot be run."""
    if not os.path.isfile(args.exe):
        sys.exit("%s: no program at %s" % (os.path.basename(sys.argv[0]),
                                           args.exe))
    if not args.launcher and not os.access(args.exe, os.X_OK):
        sys.exit("%s: %s is not executable (chmod +x %s)"
                 % (os.path.basename(sys.argv[0]), args.exe, args.exe))
    return Target(args.exe, args.launcher, args.crlf, args.timeout,
                  args.retries)


def as_bytes(data):
    return data.encode("utf-8") if isinstance(data, str) else data


def make_files(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content is DIRECTORY:
            os.mkdir(path)
        elif isinstance(content, Fifo):
            os.mkfifo(path)
        else:
            with open(path, "wb") as f:
                f.write(as_bytes(content))


# Ways to break standard output, and the reason the program must give.
# "pipe" is a pipe whose reader has gone: the default SIGPIPE ends the
# program, unless the signal is ignored ("pipe-ignored").
BROKEN_OUTPUTS = {
    "full": errno.ENOSPC,
    "closed": errno.EBADF,
    "pipe": None,
    "pipe-ignored": errno.EPIPE,
}


def start_failed(out, err, status):
    """Tells a run that ended at once with status 1 and no output at all,
    which no case expects: the programs always say why they fail."""
    return (out, err, status) == (b"", b"", 1)


def run(target, stdin=b"", files=None, broken=None):
    """Runs the program in a fresh directory; returns (out, err, status).

    stdin is bytes, DIRECTORY or CLOSED.  broken names a way from
    BROKEN_OUTPUTS to spoil standard output; out is then empty.  A run
    whose start failed is made again up to target.retries times."""
    for _ in range(target.retries + 1):
        out, err, status = run_once(target, stdin, files or {}, broken)
        if not start_failed(out, err, status):
            break
    return out, err, status


def run_once(target, stdin, files, broken):
    """One run of the program; see run."""
    with tempfile.TemporaryDirectory(prefix="case-") as folder:
        make_files(folder, files)
        with contextlib.ExitStack() as stack:
            steps = []
            source, data = subprocess.PIPE, stdin
            if stdin is DIRECTORY:
                source = os.open(folder, os.O_RDONLY)
                stack.callback(os.close, source)
                data = None
            elif stdin is CLOSED:
                source, data = None, None
                steps.append(lambda: os.close(0))
            stdout = subprocess.PIPE
            if broken == "full":
                stdout = stack.enter_context(open("/dev/full", "wb"))
            elif broken == "closed":
                steps.append(lambda: os.close(1))
            elif broken in ("pipe", "pipe-ignored"):
                reader, writer = os.pipe()
                os.close(reader)
                stdout = stack.enter_context(os.fdopen(writer, "wb"))
                if broken == "pipe-ignored":
                    steps.append(lambda: signal.signal(signal.SIGPIPE,
                                                       signal.SIG_IGN))

            def before():
                for step in steps:
                    step()
            proc = subprocess.Popen(
                target.command(), stdin=source, stdout=stdout,
                stderr=subprocess.PIPE, cwd=folder,
                preexec_fn=before if steps else None)
            try:
                feed_fifos(folder, files, proc, target.timeout)
                out, err = proc.communicate(as_bytes(data), target.timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                raise
        return out or b"", err, proc.returncode


def feed_fifos(folder, files, proc, timeout):
    """Writes each named pipe's content once the program has it open; a
    program that ends first finds no writer and gets nothing."""
    for name, content in files.items():
        if not isinstance(content, Fifo):
            continue
        path = os.path.join(folder, name)
        deadline = time.monotonic() + timeout
        while proc.poll() is None:
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as error:
                if error.errno != errno.ENXIO:
                    raise
                if time.monotonic() > deadline:
                    raise subprocess.TimeoutExpired(proc.args, timeout)
                time.sleep(0.01)
                continue
            os.set_blocking(fd, True)
            with os.fdopen(fd, "wb") as f:
                f.write(content.data)
            break


def visible(data, mark=None):
    """Shows bytes line by line, with blanks, tabs, CRs and line ends
    spelled out; line number `mark` (from 0) is flagged with ">"."""
    lines = split_lines(data)
    shown = [spell(line) for line in lines]
    if not data:
        shown.append("(nothing)")
    elif not data.endswith(b"\n"):
        shown[-1] += "(no line break at the end)"
    if mark is not None and mark >= len(lines) and data:
        shown.append("(nothing more)")
    out = []
    for number, line in enumerate(shown):
        flag = ">" if number == mark else " "
        out.append("    %s | %s\n" % (flag, line))
    return "".join(out)


def split_lines(data):
    """Cuts bytes after each newline; a last unfinished line is kept."""
    return re.findall(rb"[^\n]*\n|[^\n]+$", data)


def spell(line):
    out = []
    for ch in line.decode("latin-1"):
        if ch == " ":
            out.append("\u00b7")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif ch < " " or "\x7f" <= ch:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def difference(what, expected, actual):
    """Describes how actual differs from expected, or returns None."""
    if expected == actual:
        return None
    wanted, got = split_lines(expected), split_lines(actual)
    line = next((i for i, (a, b) in enumerate(zip(wanted, got)) if a != b),
                min(len(wanted), len(got)))
    return ("%s differs at line %d, marked >; blanks shown as \u00b7:\n"
            "  expected, %d bytes:\n%s  actual, %d bytes:\n%s"
            % (what, line + 1, len(expected), visible(expected, line),
               len(actual), visible(actual, line)))


def describe_input(stdin, files):
    """Shows what a run was given: standard input and each file made."""
    if stdin is DIRECTORY:
        text = "standard input: a folder, which cannot be read\n"
    elif stdin is CLOSED:
        text = "standard input: closed\n"
    else:
        text = "standard input:\n" + visible(as_bytes(stdin))
    for name, content in files.items():
        if content is DIRECTORY:
            text += "%s: a folder, not a file\n" % name
        elif isinstance(content, Fifo):
            text += ("%s: a named pipe, which then gets:\n%s"
                     % (name, visible(content.data)))
        else:
            text += "%s:\n%s" % (name, visible(as_bytes(content)))
    return text


def write_error(program, broken):
    """The standard error a program must give when its output is lost."""
    return "%s: cannot write output: %s\n" % (
        program, os.strerror(BROKEN_OUTPUTS[broken]))


def check(target, case, broken=None):
    """Runs one case; returns a list of the differences found, the input
    that was given first when there are any."""
    try:
        out, err, status = run(target, case.stdin, case.files, broken)
    except subprocess.TimeoutExpired:
        problems = ["no exit within %.0f s" % target.timeout]
    except OSError as error:
        problems = ["the program could not be started: %s" % error]
    else:
        problems = compare(target, case, out, err, status)
    if problems:
        problems.insert(0, describe_input(case.stdin, case.files))
    return problems


def compare(target, case, out, err, status):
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
        problems.append("exit status %s, expected %s" % (
            describe_status(status), describe_status(case.status)))
    return [p for p in problems if p]


def describe_status(status):
    if status < 0:
        return "%d (ended by %s)" % (status, signal.Signals(-status).name)
    return str(status)


def first_output(target, length, wait):
    """Starts the program with standard input open but empty and returns
    what reaches a pipe on standard output within `wait` seconds, stopping
    early once `length` bytes have arrived.  A start that gives nothing at
    all is made again up to target.retries times."""
    for _ in range(target.retries + 1):
        got = first_output_once(target, length, wait)
        if got:
            break
    return got


def first_output_once(target, length, wait):
    """One start of the program; see first_output."""
    with tempfile.TemporaryDirectory(prefix="prompt-") as folder:
        try:
            proc = subprocess.Popen(
                target.command(), stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=folder)
        except OSError:
            return b""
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
