"""The grader's command line: from the options to the exit status.  The
options become settings once (options.py), the reporters they ask for are
attached (reporters.py), and the students are checked in turn
(students.py)."""

import os
import signal
import sys
import time

import grading
import options
import records
import reporters
import running
import students
from checking import Grader, Stop


def main(argv=None):
    args = options.parser().parse_args(argv)
    if sys.stdout is None:
        # Started with standard output closed (>&-): no report could be
        # written, so nothing is run.
        sys.stderr.write("check: standard output is closed, so the report "
                         "has nowhere to go\n")
        return 2
    # A letter the terminal's encoding lacks is spelled out, not a crash.
    for stream in (sys.stdout, sys.stderr):
        if stream is not None and hasattr(stream, "reconfigure"):
            stream.reconfigure(errors="backslashreplace")
    try:
        return run(args)
    except options.Usage as wrong:
        return usage(str(wrong))
    except Stop as stop:
        stop_everything()
        return stop.status
    except BrokenPipeError:
        # Piped into head, say: stop quietly, as a killed pipe would.
        stop_everything()
        quiet_stdout()
        return 128 + signal.SIGPIPE
    except OSError as error:
        # A file that cannot be written, a disk full: say so once and stop.
        stop_everything()
        quiet_stdout()
        sys.stderr.write("check: %s\n" % error)
        return 2


def stop_everything():
    """Drops the runs not yet started, kills those going on and removes
    their folders."""
    grading.cancel_pools()
    running.stop_all()


def quiet_stdout():
    """Points standard output at /dev/null so that the flush at exit finds
    nothing to complain about."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    except (OSError, ValueError):
        pass


def usage(message):
    sys.stderr.write("check: %s\n(check --help tells how it is called)\n"
                     % message)
    return 2


def run(args):
    settings = options.settings(args)
    if settings.list:
        # What would be graded, in seconds: nothing is built or run.
        students.listing(settings, sys.stdout)
        return 0
    what = settings.what
    programs = [what[0]] if settings.one_program else list(settings.programs)
    title = ["--class", settings.whole_class] if settings.is_class else what
    outputs = reporters.attached(settings, programs, title)
    if settings.students:
        # A student's rows are replaced among the others', so the files
        # must be of the same programs, and the page, which says once how
        # its students were checked, of the same options.
        for reporter in outputs:
            refused = reporter.refused()
            if refused:
                return usage(refused)

    def stop(number, frame):
        raise Stop(128 + number)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    running.become_subreaper()
    why = running.start_problem()
    if why:
        sys.stderr.write("check: the start program (grader/start.c) cannot "
                         "be built here, so nothing was run: %s\n" % why)
        return 2
    grader = Grader(settings, sys.stdout)
    if grader.why_no_sandbox:
        sys.stderr.write(
            "check: the sandbox cannot be made, so nothing was run: %s\n"
            "(--no-sandbox runs the programs without it: then the limits "
            "still hold, but a program can read and change your files)\n"
            % grader.why_no_sandbox)
        return 2
    started = time.monotonic()
    # The terminal's report last, so that its closing lines come once the
    # files are written.
    outputs.append(reporters.Terminal(settings, programs, title, grader))
    done = students.check_all(grader, settings, outputs, programs, started)
    if settings.github_classroom:
        return 0
    every = [r for one in done for r in one.results]
    return 0 if every and all(r.status == records.PASSED
                              for r in every) else 1
