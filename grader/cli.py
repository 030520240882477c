"""The grader's command line: one program, a student's folder, or a class.

  check PROGRAM PATH        one program, built or a .cpp source
  check FOLDER              every program found in a student's folder
  check --class FOLDER      every student folder one level down

Exit status: 0 when everything checked passed, 1 when something failed or
was missing, 2 when the command itself is wrong.  With --github-classroom
it is 0 whatever the result, so that the reporter step still runs.
"""

import argparse
import atexit
import concurrent.futures
import dataclasses
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

import building
import finding
import grading
import handins
import hints
import inputs
import naming
import reports
import roster
import running
from programs import PROGRAMS
from scoring import POLICY
from showing import name as shown, quote

DEFAULT_TIMEOUT = 5.0
# What a failed program's output depending on values it never gave looks
# like, and how many of its failed runs are tried for it.
UNSET_USED = ("a value is used before it is given one, or read past the end "
              "of an array: the grader fills memory a program leaves unset "
              "with the byte 0xFE (an int then holds -16843010, a double a "
              "negative number of over 300 digits), and this output changes "
              "with that fill")
UNSET_CHECKS = 3
# The most runs made again for their sanitizer's report to be symbolized.
SYMBOLIZED = 12
NO_FILL = ("this g++ cannot fill what a program leaves unset (that takes "
           "-ftrivial-auto-var-init, from g++ 12 on), so a value used "
           "before it is given one may pass or fail by chance; --valgrind "
           "finds it")
DEFAULT_BUDGET = 120.0


class Stop(Exception):
    """A signal asked the grader to stop."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


def positive(kind):
    """An argparse type: a number of that kind, above zero and finite."""
    def convert(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("not a number: %r" % text)
        if not 0 < value < float("inf"):
            raise argparse.ArgumentTypeError(
                "must be a finite number above 0: %r" % text)
        return value
    return convert


def count(text):
    """An argparse type: a whole number, 0 or more."""
    if not text.isdigit():
        raise argparse.ArgumentTypeError("not a count: %r" % text)
    return int(text)


def parser():
    p = argparse.ArgumentParser(
        prog="check", description=__doc__,
        usage="check [options] PROGRAM PATH\n"
              "       check [options] FOLDER\n"
              "       check [options] --class FOLDER",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", nargs="*", metavar="PROGRAM PATH | FOLDER",
                   help="a program's name and its path (a built program or "
                        "its .cpp), or a student's folder")
    p.add_argument("--class", dest="whole_class", metavar="FOLDER",
                   help="check every student's folder in FOLDER")
    p.add_argument("--program", action="append", default=[],
                   choices=PROGRAMS, metavar="NAME",
                   help="check only this program (repeatable); the others "
                        "are not counted as missing")
    p.add_argument("--case", metavar="NAME",
                   help="run only the check of this name, as a failure "
                        "report prints it")
    p.add_argument("--roster", metavar="FILE",
                   help="with --class, a CSV of the students' ids and "
                        "names: each gets a row, handed in or not")
    p.add_argument("--student", action="append", default=[],
                   metavar="NAME",
                   help="with --class, check only this student (repeatable), "
                        "keeping the other students' rows in the CSV, "
                        "gradebook and page written before")
    p.add_argument("--details", action="store_true",
                   help="with --class, show every failure in full")
    # A run spends much of its time starting and waiting, so two runs per
    # core keep every core busy.
    p.add_argument("-j", "--jobs", type=positive(int),
                   default=2 * (os.cpu_count() or 1),
                   metavar="N",
                   help="runs at once (default: two per core, %(default)s)")
    p.add_argument("--timeout", type=positive(float), default=DEFAULT_TIMEOUT,
                   metavar="SECONDS",
                   help="seconds one run may take (default %(default)g)")
    p.add_argument("--budget", type=positive(float), default=DEFAULT_BUDGET,
                   metavar="SECONDS",
                   help="seconds all runs of one program may take "
                        "(default %(default)g)")
    p.add_argument("--max-output", type=positive(int),
                   default=running.OUTPUT_CAP,
                   metavar="BYTES",
                   help="stop a run whose standard output or error passes "
                        "this (default %(default)d)")
    p.add_argument("--count", type=count, default=inputs.DEFAULT_COUNT,
                   metavar="N",
                   help="random inputs per program (default %(default)d)")
    p.add_argument("--seed", type=int, default=inputs.DEFAULT_SEED,
                   metavar="N",
                   help="seed of the first random input")
    p.add_argument("--sanitize", action="store_true",
                   help="build sources with -fsanitize=address,undefined; "
                        "a sanitizer's report fails its check and costs "
                        "the program a share of its points")
    p.add_argument("--no-sanitize", action="store_true",
                   help="for one program's source, build it without the "
                        "sanitizers, which are used by default there")
    p.add_argument("--valgrind", action="store_true",
                   help="run the table's cases under valgrind's memcheck "
                        "(with --sanitize, as a pass of their own); an "
                        "error fails its check and costs the program a "
                        "share of its points")
    p.add_argument("--all", action="store_true",
                   help="for one program's source, show every way it "
                        "failed, not only the first few")
    p.add_argument("--exact", action="store_true",
                   help="count a near miss (output that differs only in "
                        "blanks, line breaks at its end, the case of its "
                        "letters, or extra text on standard error) as "
                        "failed")
    p.add_argument("--scoring", metavar="FILE",
                   help="take the points, shares and checks that count "
                        "from FILE (JSON, as grader/scoring.json)")
    p.add_argument("--no-sandbox", action="store_true",
                   help="run programs without bubblewrap's isolation "
                        "(the limits below still hold)")
    for limit in running.LIMITS:
        p.add_argument(limit.option, type=positive(limit.kind),
                       default=limit.default or None, metavar=limit.metavar,
                       help=limit.help)
    p.add_argument("--csv", metavar="FILE",
                   help="write one row per student and program")
    p.add_argument("--gradebook", metavar="FILE",
                   help="write one row per student: total, and a score "
                        "per program (UTF-8 with a BOM, for a spreadsheet)")
    p.add_argument("--feedback", metavar="FOLDER",
                   help="write a report for each student into FOLDER, "
                        "written for the student: each fault once, no path "
                        "but their own files'")
    p.add_argument("--html", metavar="FILE",
                   help="write a page with a grid of students by programs")
    p.add_argument("--gradescope", metavar="FILE",
                   help="write Gradescope's results.json for one student")
    p.add_argument("--random-visibility", default="after_due_date",
                   choices=("visible", "after_due_date", "after_published",
                            "hidden"),
                   help="with --gradescope, when a student sees the tests of "
                        "random inputs (default %(default)s); the tables' "
                        "cases show at once")
    p.add_argument("--github-classroom", action="store_true",
                   help="append GitHub Classroom's result to $GITHUB_OUTPUT")
    # For running the project's own Windows build under wine.
    p.add_argument("--launcher", action="append", default=[],
                   metavar="WORD", help="a word to put before the program "
                   "(repeatable), such as wine")
    p.add_argument("--crlf", action="store_true",
                   help="expect CR LF line ends, as a Windows program writes")
    p.add_argument("--libcxx", action="store_true",
                   help="the built programs use LLVM's libc++ (as clang++ "
                   "on macOS builds them): expect its reading of numbers; "
                   "sources are still built with g++")
    p.add_argument("--retries", type=int, default=0,
                   help=argparse.SUPPRESS)
    return p


class Wine:
    """The wine prefix that Windows programs run in: the one the
    environment names, or else one of the grader's own, made once with its
    server kept up, and removed at the end.  Wine's own messages are
    silenced, so that only the program's reach its standard error."""

    def __init__(self):
        # No messages of wine's own, and no offer to install what these
        # programs do not need.
        self.env = {"WINEDEBUG": os.environ.get("WINEDEBUG", "-all"),
                    "WINEDLLOVERRIDES": os.environ.get(
                        "WINEDLLOVERRIDES",
                        "mscoree,mshtml=;winemenubuilder.exe=d")}
        self.prefix = None
        if os.environ.get("WINEPREFIX"):
            return
        self.prefix = tempfile.mkdtemp(prefix="grader-wine-")
        running.track(self.prefix)
        self.env["WINEPREFIX"] = self.prefix
        env = dict(os.environ, **self.env)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, env=env)
        try:
            subprocess.run(["wineserver", "-p"], timeout=60, **quiet)
            subprocess.run(["wineboot", "--init"], timeout=300, **quiet)
        except (OSError, subprocess.SubprocessError):
            pass
        atexit.register(self.remove)

    def remove(self):
        if self.prefix is None:
            return
        try:
            subprocess.run(["wineserver", "-k"], timeout=30,
                           env=dict(os.environ, **self.env),
                           stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except (OSError, subprocess.SubprocessError):
            pass
        shutil.rmtree(self.prefix, ignore_errors=True)
        running.untrack(self.prefix)
        self.prefix = None


class Progress:
    """A line at a terminal that says which program is being checked and
    how far it is, once its checks have taken more than AFTER seconds, so
    that a long check is not taken for a hang; nothing of it where the
    report goes to a pipe or a file."""

    AFTER = 1.5

    def __init__(self, out):
        try:
            self.on = out.isatty()
        except (AttributeError, ValueError):
            self.on = False
        self.out = out
        self.lock = threading.Lock()
        # The text on the terminal's last line, "" when none.
        self.shown = ""

    def of(self, program):
        """What check_program tells of its progress, for `program`."""
        if not self.on:
            return None
        started = time.monotonic()

        def tell(done, total):
            if done is None:
                self.clear()
            elif time.monotonic() - started > self.AFTER:
                self.show("checking %s: %d of %d checks done"
                          % (program, done, total))
        return tell

    def during(self, text):
        """A context in which `text` is shown once it has lasted more than
        AFTER seconds: a build, or the search for a known mistake."""
        progress = self

        class During:
            def __enter__(self):
                self.timer = None
                if progress.on:
                    self.timer = threading.Timer(progress.AFTER,
                                                 progress.show, [text])
                    self.timer.daemon = True
                    self.timer.start()

            def __exit__(self, *_):
                if self.timer is not None:
                    self.timer.cancel()
                    progress.clear()
        return During()

    def show(self, text):
        if self.on:
            with self.lock:
                if self.shown == text:
                    return
                self.out.write("\r\033[K" + text)
                self.out.flush()
                self.shown = text

    def clear(self):
        with self.lock:
            if self.shown:
                self.out.write("\r\033[K")
                self.out.flush()
                self.shown = ""


class Grader:
    """Holds the options and the pool of workers for one command."""

    def __init__(self, args, out):
        self.args = args
        self.out = out
        self.progress = Progress(out)
        self.pool = grading.new_pool(args.jobs)
        self.sandbox = None
        self.why_no_sandbox = ""
        if not args.no_sandbox:
            self.sandbox, self.why_no_sandbox = running.Sandbox.find()
        self.limits = running.limits_of(args)
        # Each folder or file the grader made of a class's hand-ins, and the
        # zip or file it was made from (see rerun_place).
        self.made_from = {}
        self.env = None
        if args.sanitize:
            env = dict(os.environ)
            # Symbolized only where shown (see symbolize).
            env.setdefault("ASAN_OPTIONS",
                           "detect_leaks=0:halt_on_error=0:symbolize=0")
            self.env = env
        self.namer = naming.Namer(self.pool, args.seed, args.count,
                                  self.sandbox, self.limits, args.jobs)
        atexit.register(self.namer.close)
        self.wine = None
        if args.launcher and os.path.basename(args.launcher[0]) in (
                "wine", "wine64"):
            self.wine = Wine()
            self.env = dict(self.env or os.environ, **self.wine.env)

    def say(self, text=""):
        self.progress.clear()
        self.out.write(text + "\n")
        self.out.flush()

    def limits_words(self):
        return running.limits_shown(self.args)

    def isolation_line(self):
        if self.sandbox is not None:
            who = ("as a user of its own" if self.sandbox.root else
                   "in a user namespace")
            return ("runs are isolated by bubblewrap: each sees only the "
                    "system, its program and its own folder, %s, with no "
                    "network; limits %s: %s" % (who, running.accounting(),
                                                self.limits_words()))
        root = " (processes not limited for root)" \
            if os.geteuid() == 0 and not running.grader_cgroups() else ""
        return ("runs are not isolated (--no-sandbox): limits %s: %s%s; but "
                "a program runs as you, can read and change your files, "
                "reach the network and open your terminal"
                % (running.accounting(), self.limits_words(), root))

    def again(self, program, path, memcheck=None):
        """The command that checks this program again, without --case:
        where both --sanitize and --valgrind were given, the command of
        the pass that ran the check, memcheck or not.
        For GitHub Classroom it is written from the top of the student's
        repository, where the student can run it; elsewhere with absolute
        paths, to run from any folder."""
        if self.args.github_classroom:
            words = [os.path.relpath(grading.CHECK), program,
                     os.path.relpath(path)]
        elif self.args.gradescope and len(self.args.what) == 1:
            # The grader's own folder and the submission's are Gradescope's,
            # where the student cannot go: the command is the one that runs
            # in a clone of this repository with the hand-in copied in.
            words = ["grader/check", program,
                     os.path.relpath(path, self.args.what[0])]
        else:
            words = [grading.CHECK, program, self.rerun_place(path)[0]]
        a = self.args
        flags = {"sanitize": a.sanitize and not memcheck and not a.learner,
                 "no_sanitize": a.no_sanitize,
                 "valgrind": a.valgrind if memcheck is None else memcheck,
                 "all": a.all}
        for flag in ("sanitize", "no_sanitize", "valgrind", "no_sandbox",
                     "crlf", "libcxx", "exact", "all"):
            if flags.get(flag, getattr(a, flag)):
                words.append("--" + flag.replace("_", "-"))
        defaults = parser().parse_args([])
        for limit in running.LIMITS:
            if getattr(a, limit.dest) != getattr(defaults, limit.dest):
                words.append("%s=%g" % (limit.option,
                                        getattr(a, limit.dest)))
        if a.timeout != DEFAULT_TIMEOUT:
            words.append("--timeout=%g" % a.timeout)
        if a.scoring:
            words.append("--scoring=" + os.path.abspath(a.scoring))
        if a.max_output != running.OUTPUT_CAP:
            words.append("--max-output=%d" % a.max_output)
        words += ["--launcher=" + w for w in a.launcher]
        return words

    def rerun_place(self, path):
        """The path a rerun command gives for a program at `path`, and
        the zip to unpack first, in words ("" when there is none): what
        the grader unpacked or copied is removed at its end, so a command
        names the file the teacher has, or the path in the zip."""
        path = os.path.abspath(path)
        for made, origin in self.made_from_longest():
            if path == made:
                return self.rerun_place(origin)
            if inside(path, made):
                return os.path.relpath(path, made), self.unpacked(origin)
        return path, ""

    def unpacked(self, path):
        """A zip, in words, named as the teacher has it."""
        path = os.path.abspath(path)
        for made, origin in self.made_from_longest():
            if path == made:
                return self.unpacked(origin)
            if inside(path, made):
                return "%s of %s" % (shown(os.path.relpath(path, made)),
                                     self.unpacked(origin))
        return shown(path)

    def place(self, path):
        """A path in the words of a report: a file the grader unpacked
        from a zip as the zip and its path in it ("Lab7.zip:
        Lab7/flat_rate_pay.cpp"), a copy it made as the file it was made
        from, any other as it is."""
        whole = os.path.abspath(path)
        for made, origin in self.made_from_longest():
            if whole == made:
                return self.place(origin)
            if inside(whole, made):
                return "%s: %s" % (self.place(origin),
                                   shown(os.path.relpath(whole, made)))
        return shown(path)

    def made_from_longest(self):
        return sorted(self.made_from.items(), key=lambda item: -len(item[0]))

    def memcheck(self):
        """Whether the first pass runs under valgrind: with --sanitize as
        well, valgrind has a pass of its own (it cannot run a sanitized
        program)."""
        return self.args.valgrind and not self.args.sanitize

    def target(self, program, exe, path, memcheck=None):
        a = self.args
        launcher = list(a.launcher)
        timeout = a.timeout
        if memcheck is None:
            memcheck = self.memcheck()
        if memcheck:
            # Without the debugger server valgrind starts for each run by
            # default, which no run here is watched with: a tenth of a
            # run's time, and its pipes in the run's /tmp.
            launcher = ["valgrind", "-q", "--vgdb=no", "--error-exitcode=%d"
                        % grading.VALGRIND_STATUS] + launcher
            timeout *= 10
        # A Windows program ends its lines in CR LF.
        crlf = a.crlf or self.wine is not None
        return grading.Target(
            exe, launcher, crlf, timeout, a.max_output, None,
            self.env if not memcheck else None, a.retries, memcheck,
            libcxx=a.libcxx and not finding.is_source(path),
            again=self.again(program, path, memcheck), limits=self.limits,
            again_where=self.rerun_place(path)[1])

    def build(self, program, path, student=None, memcheck=None):
        """A Build of the program when `path` is a source, else None."""
        if not finding.is_source(path):
            return None
        if memcheck is None:
            memcheck = self.memcheck()
        with self.progress.during("building %s" % program):
            return building.Build(program, path,
                                  self.args.sanitize and not memcheck,
                                  memcheck, self.sandbox, student)

    def valgrind_pass(self):
        """Whether a program checked whole has a second pass, under
        valgrind (see check)."""
        return (self.args.sanitize and self.args.valgrind
                and self.args.case is None)

    def check(self, program, path, build=None, later=None):
        """Checks the program, built from its source first when `path` is
        one (or given the Build already made); with both --sanitize and
        --valgrind, then runs the table's cases under valgrind too, each
        as a check of its own named "valgrind: CASE", with the Build that
        the future `later` gives when there is one."""
        found = self.one_pass(program, path, build)
        if self.valgrind_pass() and found.status in ("passed", "failed"):
            more = self.one_pass(program, path, later and later.result(),
                                 memcheck=True)
            for check in more.checks:
                check.name = "valgrind: " + check.name
                check.kind = "memcheck"
            found.checks += more.checks
            found.notes += [n for n in more.notes if n not in found.notes]
            if more.status != "passed":
                found.status = "failed"
        elif later is not None and later.exception() is None \
                and later.result() is not None:
            # Built ahead for a pass that is not made.
            later.result().remove()
        return found

    def one_pass(self, program, path, build=None, memcheck=None):
        """Checks the program once, in one of its modes."""
        result = grading.ProgramResult(program, path)
        exe = path
        if build is None:
            build = self.build(program, path, memcheck=memcheck)
        if build is not None:
            result.compiler = build.messages
            if not build.ok:
                build.remove()
                result.status = "does not compile"
                result.notes += hints.hints(result)
                return result
            exe = build.exe
        target = self.target(program, exe, path, memcheck)
        handed = None
        if build is None:
            why = finding.cannot_run(path, bool(self.args.launcher))
            if why and why != "is not executable":
                result.status = "could not be started"
                result.notes.append(
                    "could not be started: %s %s, which cannot run here "
                    "(hand in the .cpp file)" % (shown(path), why))
                return result
        if build is None:
            # What was handed in is run as a copy of its own: never a
            # link, a device or a named pipe, without set-user-ID bits,
            # and readable by a run's own user.
            handed = tempfile.mkdtemp(prefix="grader-program-")
            running.track(handed)
            os.chmod(handed, 0o755)
            target.copy, why = copy_program(path, handed)
            if why:
                running.remove(handed)
                running.untrack(handed)
                result.status = "could not be started"
                result.notes.append("could not be started: " + why)
                return result
        runner = None
        if self.sandbox is not None:
            runner = self.sandbox.runners(shown=[target.copy or exe],
                                          limits=self.limits,
                                          slots=self.args.jobs)
            target.runner = runner
        try:
            found = grading.check_program(
                program, target, self.pool, self.args.seed,
                self.args.count, self.args.budget, self.args.case,
                self.progress.of(program))
            if build is not None and build.sanitize:
                with self.progress.during("checking %s: the sanitizer's "
                                          "report" % program):
                    self.symbolize(found, target)
        finally:
            if runner is not None:
                runner.close()
            if build is not None:
                build.remove()
            if handed is not None:
                running.remove(handed)
                running.untrack(handed)
        found.path = path
        found.compiler = result.compiler
        if found.status == "failed" and not self.args.launcher \
                and not memcheck:
            with self.progress.during("checking %s: looking for a known "
                                      "mistake" % program):
                found.looks_like = self.namer.names(
                    found, target, build is not None and self.args.sanitize)
                if build is not None:
                    found.looks_like = naming.in_their_words(
                        found.looks_like, program, build.source)
                if build is not None and build.fill and build.sanitize \
                        and self.unset_used(build, found, target):
                    found.looks_like.append(UNSET_USED)
        if build is not None and not memcheck and not build.fill:
            found.notes.append(NO_FILL)
        found.notes += hints.hints(found, target.crlf)
        return found

    def symbolize(self, found, target):
        """Makes again, with the sanitizer's report symbolized, the runs
        whose report is shown: the first of each way of failing.  The runs
        are made without symbolizing, which costs a reporting run about ten
        times a clean one's time."""
        if found.status != "failed" or "symbolize" in os.environ.get(
                "ASAN_OPTIONS", ""):
            return
        groups, _ = reports.fault_groups(found)
        shown = [checks[0] for checks in groups.values()
                 if checks[0].tool][:SYMBOLIZED]
        if not shown:
            return
        plan = {step[0]: step for step in grading.planned(
            found.program, self.args.seed, self.args.count, target.valgrind,
            target.libcxx)}
        env = dict(target.env)
        env["ASAN_OPTIONS"] += ":symbolize=1"
        again = dataclasses.replace(target, env=env)

        def one(check):
            if check.kind != "random" and check.name not in plan:
                return
            problems, _ = grading.check_case(again, grading.what_of(
                found.program, plan, check.name, check.kind, target.libcxx))
            said = [p for p in problems if p.startswith(grading.TOOL_SAID)]
            if said:
                check.problems = [said[0] if p.startswith(grading.TOOL_SAID)
                                  else p for p in check.problems]
        list(self.pool.map(one, shown))

    def unset_used(self, build, found, target):
        """Whether the output of a failed program depends on values it never
        gave: its source built again with zeros where the pattern was
        prints otherwise on one of its failed runs, and the same on a second
        run of that build (so that no address or other chance makes the
        difference), and no sanitizer reported on its failed runs.  Asked
        only of a build with the sanitizers: without them, a write or read
        past an array's end that nothing reports can make the fill show
        too."""
        failed = [c for c in found.checks if c.kind in ("case", "random")
                  and not c.passed and isinstance(c.seen, tuple)
                  and c.seen[0] is not None]
        if not failed or any(c.tool for c in failed):
            # Where a sanitizer saw a read past an array, what the fill
            # changes may be what lies past it: no sure sign of a value
            # never given.
            return False
        # The cases first, and a few: where unset values show, they show at
        # once.
        failed.sort(key=lambda c: c.kind != "case")
        failed = failed[:UNSET_CHECKS]
        zero = building.Build(build.program, build.source, build.sanitize,
                              False, self.sandbox, build.root,
                              building.ZERO_FILL)
        runner = None
        try:
            if not zero.ok:
                return False
            if self.sandbox is not None:
                runner = self.sandbox.runners(shown=[zero.exe],
                                              limits=self.limits, slots=1)
            other = dataclasses.replace(target, exe=zero.exe, copy="",
                                        runner=runner)
            plan = {step[0]: step for step in grading.planned(
                found.program, self.args.seed, self.args.count,
                target.valgrind, target.libcxx)}
            for check in failed:
                if check.kind == "case" and check.name not in plan:
                    continue
                shown = [self.namer.run_once(other, found.program, plan,
                                             check.name, check.kind)
                         for _ in range(2)]
                if naming.UNKNOWN in shown or shown[0] != shown[1]:
                    continue
                if shown[0] is None or shown[0][:2] != check.seen[:2]:
                    return True
            return False
        finally:
            if runner is not None:
                runner.close()
            zero.remove()

    def folder(self, folders, programs):
        """Checks the programs of one student's folders; returns results.
        The sources are all compiled first, side by side, each with what
        is beside it in its own folder of the student's."""
        found = finding.Folder(folders, self.place)
        self.namer.graded = list(folders)
        where = {program: finding.find(folders, program,
                                       bool(self.args.launcher), found)
                 for program in programs}
        paths = {program: path for program, (path, _) in where.items()}

        def home(path):
            """The folder of the student's that holds `path`."""
            path = os.path.abspath(path)
            for f in sorted(folders, key=len, reverse=True):
                top = os.path.abspath(f)
                if os.path.commonpath([top, path]) == top:
                    return f
            return os.path.dirname(path)
        builds, later = {}, {}
        for program, path in paths.items():
            if path is not None:
                first = builds[program] = concurrent.futures.Future()
                later[program] = self.pool.submit(
                    self.builds_of, program, path, home(path), first)
                # Dropped with the runs not yet started (on a signal), the
                # build is not waited for.
                later[program].add_done_callback(
                    lambda task, first=first: task.cancelled()
                    and first.cancel())
        results = []
        for program in programs:
            path = paths[program]
            if path is None:
                result = grading.ProgramResult(program)
                result.notes += where[program][1]
            else:
                try:
                    result = self.check(program, path,
                                        builds[program].result(),
                                        later[program])
                except Stop:
                    raise
                except Exception as error:
                    # A fault of the grader's costs the one program it
                    # touched, not the student's other programs.
                    result = grading.ProgramResult(program, path,
                                                   "not graded")
                    result.notes.append(
                        "the grader could not grade this program: %s"
                        % (shown(str(error)) or type(error).__name__))
                result.notes += where[program][1]
            results.append(result)
        return results

    def builds_of(self, program, path, student, first):
        """Builds a program for its first pass, handing the Build (or the
        error) to the future `first` at once; then, where valgrind has a
        pass of its own, builds it for that pass too and returns that
        Build (else None).  Made here, side by side with the other
        programs' builds, rather than between a program's passes, where
        the cores would wait on one compiler."""
        try:
            build = self.build(program, path, student)
        except BaseException as error:
            first.set_exception(error)
            raise
        first.set_result(build)
        if build is None or not build.ok or not self.valgrind_pass():
            return None
        return self.build(program, path, student, memcheck=True)


def inside(path, folder):
    """Whether `path`, whole, is below `folder`, whole."""
    return os.path.commonpath([path, folder]) == folder and path != folder


# The largest program handed in that is run.
PROGRAM_CAP = 256 << 20


def copy_program(path, folder):
    """Copies a handed-in program into `folder`; returns the copy's path
    and, when it cannot be copied, why.  Only a plain file is copied, and
    executable only if it was."""
    name = os.path.join(folder, os.path.basename(path))
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as error:
        if os.path.islink(path):
            return name, ("%s is a link to %s, not a program of its own "
                          "(hand in the program itself)"
                          % (shown(path), shown(os.path.realpath(path))))
        return name, shown(error.strerror or str(error))
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            return name, "%s is not a plain file" % shown(path)
        if info.st_size > PROGRAM_CAP:
            return name, "%s is larger than %d MiB" % (
                shown(path), PROGRAM_CAP >> 20)
        mode = 0o755 if info.st_mode & 0o111 else 0o644
        out = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
        with os.fdopen(out, "wb") as f:
            while True:
                piece = os.read(fd, 1 << 20)
                if not piece:
                    break
                f.write(piece)
        os.chmod(name, mode)
    finally:
        os.close(fd)
    return name, ""


def class_hint(folder):
    """A note when a student's folder looks like a class: two or more of
    the folders in it hold programs of their own."""
    holders = []
    for d in sorted(os.listdir(folder), key=handins.alphabetical):
        path = os.path.join(folder, d)
        if d.startswith(".") or os.path.islink(path) or \
                not os.path.isdir(path):
            continue
        found = finding.Folder([path])
        if any(finding.find([], p, found=found)[0] for p in PROGRAMS):
            holders.append(d)
    if len(holders) < 2 or any(os.path.isfile(os.path.join(folder, n))
                               for p in PROGRAMS
                               for n in (p, p + ".exe", p + ".cpp")):
        return ""
    return ("note: %d folders in %s hold programs of their own (%s, ...); "
            "to check each as a student, use --class %s"
            % (len(holders), shown(folder), shown(holders[0]),
               quote(folder)))


def main(argv=None):
    args = parser().parse_args(argv)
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


def writable(path):
    """Tells whether a file can be written at path (its folder exists)."""
    folder = os.path.dirname(os.path.abspath(path))
    return os.path.isdir(folder) and os.access(folder, os.W_OK) and \
        not os.path.isdir(path)


def run(args):
    what = args.what
    if args.whole_class is not None:
        if what:
            return usage("--class takes one folder, the one that holds "
                         "the students' folders, and nothing else")
        if not os.path.isdir(args.whole_class) and not (
                os.path.isfile(args.whole_class)
                and args.whole_class.lower().endswith(".zip")):
            return usage("%s is not a folder or a .zip"
                         % shown(args.whole_class))
        if args.gradescope:
            return usage("--gradescope writes the results of one student: "
                         "check one folder, not a class")
    elif len(what) == 2:
        program, path = what
        if os.path.isdir(program):
            return usage("one student's folder at a time; for a class, "
                         "--class FOLDER checks every folder in FOLDER")
        if program not in PROGRAMS:
            return usage("no program named %r; the programs are: %s"
                         % (program, ", ".join(PROGRAMS)))
        if not os.path.isfile(path):
            return usage("no program at %s" % shown(path))
    elif len(what) == 1:
        if not os.path.isdir(what[0]):
            return usage("%s is not a folder (to check one program, give "
                         "its name and its path)" % shown(what[0]))
    else:
        return usage("give a program's name and its path, a student's "
                     "folder, or --class and a class's folder")
    for option in ("csv", "gradebook", "html", "gradescope"):
        path = getattr(args, option)
        if path and not writable(path):
            return usage("--%s %s: cannot write a file there"
                         % (option, shown(path)))
    if args.scoring:
        try:
            POLICY.load(args.scoring)
        except ValueError as error:
            return usage("--scoring: %s" % error)
    if args.exact:
        POLICY.near_miss_share = 0
    if args.sanitize and args.no_sanitize:
        return usage("--sanitize and --no-sanitize: give one of them")
    # A learner checking one source of their own gets the sanitizers
    # unless they say otherwise.
    args.learner = (len(what) == 2 and finding.is_source(what[1])
                    and not args.no_sanitize and not args.sanitize
                    and not args.valgrind and not args.github_classroom
                    and not args.gradescope)
    if args.learner:
        args.sanitize = True
    if args.github_classroom and not os.environ.get("GITHUB_OUTPUT"):
        return usage("--github-classroom writes to the file named by "
                     "$GITHUB_OUTPUT, which is not set")
    if args.student and args.whole_class is None:
        return usage("--student goes with --class: it names one of a "
                     "class's students")
    if args.roster and args.whole_class is None:
        return usage("--roster goes with --class: it names a class's "
                     "students")
    if args.roster and not os.path.isfile(args.roster):
        return usage("--roster %s: no such file" % shown(args.roster))
    if args.case and len(what) != 2:
        return usage("--case reruns one check of one program: give the "
                     "program's name and its path")

    # Each program once, in the order given.
    programs = list(dict.fromkeys(args.program)) or PROGRAMS
    if args.student:
        refused = again_refused(args, programs)
        if refused:
            return usage(refused)

    def stop(number, frame):
        raise Stop(128 + number)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    running.become_subreaper()
    grader = Grader(args, sys.stdout)
    if grader.why_no_sandbox:
        sys.stderr.write(
            "check: the sandbox cannot be made, so nothing was run: %s\n"
            "(--no-sandbox runs the programs without it: then the limits "
            "still hold, but a program can read and change your files)\n"
            % grader.why_no_sandbox)
        return 2
    started = time.monotonic()

    if len(what) == 2:
        result = grader.check(*what)
        if result.notes and result.notes[0].startswith("no check named"):
            return usage(result.notes[0])
        student = os.path.basename(os.path.dirname(os.path.abspath(what[1])))
        results = [(student, [result])]
        single_report(grader, result)
    elif args.whole_class is None:
        found = grader.folder([what[0]], programs)
        results = [(os.path.basename(os.path.abspath(what[0])), found)]
        folder_report(grader, what[0], found)
        hint = class_hint(what[0])
        if hint:
            grader.say(hint)
    else:
        results = grade_class(grader, args, programs)
    if args.feedback and args.whole_class is None:
        for name, _ in results:
            note = feedback_note(args.feedback, name)
            if note:
                grader.say(note)
    for line in grader.namer.unnamed():
        grader.say(line)
    if not (args.learner and grader.sandbox is not None):
        # A learner's report keeps to what helps mend the program; that
        # its runs were isolated is the teacher's concern.
        grader.say(grader.isolation_line())
    if args.whole_class is None:
        write_files(args, results, time.monotonic() - started, what)
    elif args.github_classroom:
        append_github(results)
    if args.github_classroom:
        return 0
    every = [r for _, found in results for r in found]
    return 0 if every and all(r.status == "passed" for r in every) else 1


def grade_class(grader, args, programs):
    """Grades each student's folder in turn, each in a try of its own, and
    brings the CSV and the page up to date after each, so that a run that
    is stopped keeps what it graded.  Returns (name, results) pairs."""
    scratch = handins.scratch_folder()
    try:
        return grade_students(grader, args, programs, scratch)
    finally:
        running.remove(scratch)
        running.untrack(scratch)


def grade_students(grader, args, programs, scratch):
    results = []
    # One budget for all that is unpacked, the zips in zips among it.
    budget = handins.Budget()
    top, said = handins.class_folder(args.whole_class, scratch, budget)
    if said:
        grader.say("%s: %s" % (shown(args.whole_class), said))
    everyone, lines = handins.students(top, scratch, budget)
    if top != args.whole_class:
        grader.made_from[os.path.abspath(os.path.join(scratch, "class"))] = \
            args.whole_class
    for student in everyone:
        grader.made_from.update({os.path.abspath(k): v for k, v in
                                 student.made_from.items()})
    if args.roster:
        everyone, more = roster.with_roster(everyone, read_roster(args))
        lines += more
    if args.student:
        # After the roster, so that a student is found by the roster's
        # name and keeps its id, and no one else on it is taken for
        # nothing handed in.
        everyone, said = picked(everyone, args.student)
        lines = [line for line in lines if not is_roster_line(line)
                 or any(line.endswith(": " + shown(s.name))
                        for s in everyone)]
        lines += ["no student %s in %s" % (shown(name),
                                           shown(args.whole_class))
                  for name in said]
    for line in lines:
        grader.say(line)
    if not everyone:
        grader.say("no student folder in %s" % shown(args.whole_class))
    book = Gradebook(args, programs, ["--class", args.whole_class],
                     [s.name for s in everyone])
    for student in everyone:
        name = student.name
        began = time.time()
        try:
            found = (grader.folder(student.folders, programs)
                     if student.folders else nothing_handed_in(programs))
        except Stop:
            raise
        except Exception as error:
            # Whatever went wrong is this student's, not the class's.
            found = not_graded(programs, error)
        results.append((name, found))
        book.add(name, found, student.id, student.folders, began)
        if args.details:
            grader.say("=== %s" % shown(name))
            for result in found:
                text = reports.program_report(result)
                grader.say("--- " + reports.summary_line(result))
                if text:
                    grader.say(text.rstrip("\n"))
        grader.say(reports.student_line(name, found))
        if args.feedback:
            note = feedback_note(args.feedback, name)
            if note:
                grader.say(note)
    class_totals(grader, results)
    return results


def again_refused(args, programs):
    """Why one student cannot be checked again into the files written
    before, or "": their rows are replaced among the others', so the files
    must be of the same programs, and the page, which says once how its
    students were checked, of the same options."""
    def other(path, before, done):
        again = ("without --program" if before == PROGRAMS else " ".join(
            "--program " + p for p in before))
        return ("--student: %s was %s for the programs %s, and this run "
                "checks %s; check again with %s" % (
                    shown(path), done, ", ".join(before),
                    ", ".join(programs), again))
    for option, encoding in (("gradebook", "utf-8-sig"), ("csv", "utf-8")):
        path = getattr(args, option)
        before = reports.written_programs(path or "", encoding)
        if before and before != programs:
            return other(path, before, "written")
    page = reports.page_heading(args.html or "")
    if page is not None:
        before, score, mode = page
        if before != programs:
            return other(args.html, before, "made")
        if mode != mode_words(args):
            return ("--student: %s says its students were %s, and this "
                    "run would be %s; check again with the options it was "
                    "made with" % (shown(args.html), mode,
                                   mode_words(args)))
        if score != reports.points(POLICY.total(programs)):
            return ("--student: %s scores its students out of %s, and "
                    "this run out of %s; check again with the scoring it "
                    "was made with" % (shown(args.html), score,
                                       reports.points(POLICY.total(
                                           programs))))
    return ""


def read_roster(args):
    try:
        return roster.read(args.roster)
    except (OSError, UnicodeDecodeError) as error:
        raise OSError("cannot read %s: %s" % (shown(args.roster), getattr(
            error, "strerror", None) or error)) from None


def picked(everyone, asked):
    """The students --student names (by name, as a report shows it, or
    by id), and the names given that are no one's."""
    asked = set(asked)
    chosen = [s for s in everyone if {s.name, shown(s.name), s.id} & asked]
    known = set()
    for s in chosen:
        known |= {s.name, shown(s.name), s.id}
    asked.discard("")
    return chosen, sorted(asked - known)


def is_roster_line(line):
    return line.startswith(("nothing handed in: ", "not on the roster: "))


def nothing_handed_in(programs):
    """Results for a student of the roster with no folder."""
    found = []
    for program in programs:
        result = grading.ProgramResult(program)
        result.notes.append(reports.NOTHING)
        found.append(result)
    return found


def not_graded(programs, error):
    """Results for a folder the grader failed on: each program not graded,
    with what went wrong."""
    why = "the grader could not grade this folder: %s" % (
        shown(str(error)) or type(error).__name__)
    found = []
    for program in programs:
        result = grading.ProgramResult(program, status="not graded")
        result.notes.append(why)
        found.append(result)
    return found


# The gradebook's "checked" column.
CHECKED = "%Y-%m-%d %H:%M:%S"


class Gradebook:
    """The CSV and the page of a class run, written as it goes: a row per
    student and program appended and flushed, the page made anew beside
    itself and moved over the old one."""

    def __init__(self, args, programs, what, names=()):
        self.programs = programs
        self.title = "check: %s" % " ".join(what)
        self.mode = mode_words(args)
        self.when = time.strftime("%Y-%m-%d %H:%M")
        self.students = []
        self.ids = []
        # When each student was checked, to the second: a class takes
        # minutes, and a student checked again later says so.
        self.whens = []
        self.csv = self.html = None
        self.book = args.gradebook
        # With --student, the other students' rows of the files written
        # before stay as they were.
        again = {reports.cell(n) for n in names}
        self.kept_rows = self.kept_book = ()
        self.kept_page = None
        self.old_ids = {}
        if args.student:
            self.kept_rows = [r for r in reports.read_rows(args.csv or "")
                              if r and r[0] not in again]
            book = reports.read_rows(args.gradebook or "", "utf-8-sig")
            self.kept_book = [r for r in book if r and r[0] not in again]
            # A student checked again keeps the id the gradebook gave.
            self.old_ids = {r[0]: r[1] for r in book
                            if len(r) > 1 and r[0] in again}
            rows, whys = reports.read_page(args.html or "")
            mine = {reports.page_key(n) for n in names}
            # A row on the page is replaced where it stands.
            self.kept_page = (rows, {k: v for k, v in whys.items()
                                     if k not in mine})
        if args.csv:
            self.csv = writing(args.csv, lambda: reports.CsvFile(
                args.csv, self.kept_rows))
        if args.html:
            self.html = args.html
            self.page()
        if self.book:
            self.table()
        self.feedback = args.feedback

    def add(self, name, found, student_id="", folders=(), started=None):
        started = time.localtime(started)
        self.students.append((name, found))
        self.whens.append(time.strftime(CHECKED, started))
        self.ids.append(student_id or self.old_ids.get(reports.cell(name),
                                                       ""))
        if self.feedback:
            write_feedback(self.feedback, name, found, folders,
                           "%s; %s" % (self.mode, time.strftime(
                               "%Y-%m-%d %H:%M", started)))
        if self.csv is not None:
            writing(self.csv.path, lambda: self.csv.add(name, found))
        if self.html is not None:
            self.page()
        if self.book:
            self.table()

    def table(self):
        def write():
            part = self.book + ".part"
            reports.write_gradebook(part, self.students, self.ids,
                                    self.programs, self.mode, self.whens,
                                    self.kept_book)
            os.replace(part, self.book)
        writing(self.book, write)

    def page(self):
        def write():
            part = self.html + ".part"
            reports.write_html(part, self.students, self.programs,
                               self.title, "%s; %s" % (self.mode, self.when),
                               self.kept_page)
            os.replace(part, self.html)
        writing(self.html, write)


def write_feedback(folder, name, found, folders, made):
    """Writes one student's feedback file into `folder`."""
    path = os.path.join(folder, reports.feedback_name(name))
    # A path is shown as the grader found it, from a class folder given
    # relative to here as well as whole.
    text = reports.feedback(name, found, sorted({
        g for f in folders for g in (f, os.path.abspath(f))}), made)

    def write():
        os.makedirs(folder, exist_ok=True)
        with open(path + ".part", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".part", path)
    writing(path, write)


def feedback_note(folder, name):
    """Where a student's feedback went, when their name, spelled out, was
    too long for a file's and was cut; else ""."""
    if not reports.feedback_name_cut(name):
        return ""
    return "%s: feedback written to %s (the name is too long for a file)" % (
        shown(name), shown(os.path.join(folder, reports.feedback_name(name))))


def mode_words(args):
    """How the programs were checked, in the words of the options."""
    words = [w for flag, w in ((args.sanitize, "--sanitize"),
                               (args.valgrind, "--valgrind"),
                               (args.no_sandbox, "--no-sandbox"))
             if flag]
    words.append("--timeout=%g" % args.timeout)
    return "checked with " + " ".join(words)


def writing(path, write):
    """Does write(); an error is said with the file's name."""
    try:
        return write()
    except OSError as error:
        raise OSError("cannot write %s: %s"
                      % (shown(path), error.strerror or error)) from None


def append_github(results):
    path = os.environ["GITHUB_OUTPUT"]
    writing(path, lambda: reports.append_github_output(
        path, reports.github_classroom(results)))


# The ways of failing a learner's report shows before it stops.
LEARNER_WAYS = 3


def single_report(grader, result):
    grader.say("--- %s: %s" % (result.program, shown(result.path)))
    for check in result.checks:
        if check.passed and check.kind != "random":
            grader.say("ok   %s" % check.name)
    args = grader.args
    most, see_all = None, ""
    if args.learner and not args.all and args.case is None:
        most = LEARNER_WAYS
        words = grader.again(result.program, result.path)
        for option, default in (("count", inputs.DEFAULT_COUNT),
                                ("seed", inputs.DEFAULT_SEED)):
            if getattr(args, option) != default:
                words.append("--%s=%d" % (option, getattr(args, option)))
        see_all = " ".join(quote(w) for w in words + ["--all"])
    text = reports.program_report(result, most=most, see_all=see_all)
    if text:
        grader.say(text.rstrip("\n"))
    grader.say(reports.summary_line(result))
    if args.learner and result.status == "passed" and args.case is None:
        grader.say(what_was_checked(result))


def what_was_checked(result):
    """What a learner's passing program was checked for, and what not."""
    cases = [c for c in result.checks if c.kind == "case"]
    prompts = [c for c in result.checks if c.kind == "prompt"]
    randoms = result.of_kind("random")
    done = ["%d case%s of the table" % (len(cases),
                                         "" if len(cases) == 1 else "s")]
    if prompts:
        done.append("its prompts, as a keyboard sees them")
    if randoms:
        done.append("%d random inputs against the model" % len(randoms))
    return ("checked: %s, built with the sanitizers, which found no memory "
            "error or undefined behaviour in those runs; not checked: "
            "uninitialised values that leave the output as it is, which "
            "only valgrind sees (add --valgrind), and inputs none of these "
            "runs gave"
            % ", ".join(done))


def folder_report(grader, folder, results):
    for result in results:
        if result.status == "missing":
            continue
        grader.say("--- %s: %s" % (result.program, shown(result.path)))
        text = reports.program_report(result)
        if text:
            grader.say(text.rstrip("\n"))
    grader.say("--- summary for %s" % shown(folder))
    for result in results:
        grader.say(reports.summary_line(result))
    counts = {}
    for result in results:
        counts[result.status] = counts.get(result.status, 0) + 1
    worth = POLICY.total(r.program for r in results)
    grader.say("%d passed, %d failed, %d missing; %s of %s points" % (
        counts.get("passed", 0),
        len(results) - counts.get("passed", 0) - counts.get("missing", 0),
        counts.get("missing", 0), reports.points(reports.student_score(
            results)), reports.points(worth)))


def class_totals(grader, results):
    if not results:
        return
    grader.say("--- %d student%s" % (len(results),
                                      "" if len(results) == 1 else "s"))
    programs = [r.program for r in results[0][1]]
    for program in programs:
        counts = {}
        for _, found in results:
            for r in found:
                if r.program == program:
                    counts[r.status] = counts.get(r.status, 0) + 1
        grader.say("%s: %s" % (program, ", ".join(
            "%d %s" % (n, s) for s, n in sorted(counts.items()))))
        # Students whose program failed the same way: one mistake the
        # class shares is worth a word to the class, and a known one is
        # named even for one student.
        for key, names in reports.causes(results, program):
            if key.startswith("looks like: "):
                grader.say("  %d student%s (%s): %s" % (
                    len(names), "" if len(names) == 1 else "s",
                    ", ".join(shown(n) for n in names), key))
            elif len(names) > 1:
                grader.say("  %d students failed it the same way (%s): %s"
                           % (len(names), ", ".join(shown(n) for n in names),
                              key))
    full = sum(all(r.status == "passed" for r in found)
               for _, found in results)
    grader.say("%d of %d student%s passed every program" % (
        full, len(results), "" if len(results) == 1 else "s"))


def write_files(args, results, seconds, what):
    """Writes the files the options ask for; a file that cannot be written
    is named, and the grader stops with status 2."""
    rows = [(name, r) for name, found in results for r in found]
    programs = [r.program for r in results[0][1]] if results else []
    title = "check: %s" % " ".join(what)
    begun = time.localtime(time.time() - seconds)
    mode, when = mode_words(args), time.strftime("%Y-%m-%d %H:%M")
    made = "%s; %s" % (mode, when)
    writers = [
        (args.csv, lambda path: reports.write_csv(path, rows)),
        (args.gradebook, lambda path: reports.write_gradebook(
            path, results, [""] * len(results), programs, mode,
            [time.strftime(CHECKED, begun)] * len(results))),
        (args.html, lambda path: reports.write_html(path, results, programs,
                                                    title, made)),
        (args.gradescope, lambda path: reports.write_json(
            path, reports.gradescope(results, seconds,
                                     args.random_visibility))),
        (os.environ.get("GITHUB_OUTPUT") if args.github_classroom else None,
         lambda path: reports.append_github_output(
             path, reports.github_classroom(results))),
    ]
    for path, write in writers:
        if path:
            writing(path, lambda: write(path))
    if args.feedback:
        for name, found in results:
            folders = [what[0]] if len(what) == 1 else [
                os.path.dirname(what[1])]
            write_feedback(args.feedback, name, found, folders, made)


if __name__ == "__main__":
    sys.exit(main())

