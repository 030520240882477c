"""Checking programs: building each source, running its checks in the
sandbox, making again the runs whose report is shown, and naming the
known mistake a failure looks like; for one program or a student's
folder."""

import atexit
import concurrent.futures
import dataclasses
import os
import stat
import tempfile
import threading
import time

import building
import finding
import grading
import hints
import kinds
import naming
import records
import reports
import rerun
import routines
from cache import remove, track, untrack
from cgroups import accounting, grader_cgroups
from sandbox import Sandbox
import wine
from showing import name as shown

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


class Stop(Exception):
    """A signal asked the grader to stop."""

    def __init__(self, status):
        super().__init__(status)
        self.status = status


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
        self.on_screen = ""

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
                if self.on_screen == text:
                    return
                self.out.write("\r\033[K" + text)
                self.out.flush()
                self.on_screen = text

    def clear(self):
        with self.lock:
            if self.on_screen:
                self.out.write("\r\033[K")
                self.out.flush()
                self.on_screen = ""


class Grader:
    """Checks programs with one command's settings: holds the pool of
    workers, the sandbox and what a rerun command names."""

    def __init__(self, settings, out):
        self.settings = s = settings
        self.out = out
        self.progress = Progress(out)
        self.pool = grading.new_pool(s.jobs)
        self.sandbox = None
        self.why_no_sandbox = ""
        if not s.no_sandbox:
            self.sandbox, self.why_no_sandbox = Sandbox.find()
        self.limits = s.limits
        # What the grader made of a class's hand-ins, for rerun commands.
        self.places = rerun.Places()
        self.env = None
        if s.sanitize:
            env = dict(os.environ)
            # Symbolized only where shown (see symbolize).
            env.setdefault("ASAN_OPTIONS",
                           "detect_leaks=0:halt_on_error=0:symbolize=0")
            self.env = env
        self.namer = naming.Namer(self.pool, s.seed, s.count,
                                  self.sandbox, self.limits, s.jobs)
        atexit.register(self.namer.close)
        self.wine = None
        if s.launcher and os.path.basename(s.launcher[0]) in (
                "wine", "wine64"):
            self.wine = wine.Wine()
            self.env = dict(self.env or os.environ, **self.wine.env)

    def say(self, text=""):
        self.progress.clear()
        self.out.write(text + "\n")
        self.out.flush()

    def isolation_line(self):
        if self.sandbox is not None:
            who = ("as a user of its own" if self.sandbox.own_users else
                   "in a user namespace")
            return ("runs are isolated by bubblewrap: each sees only the "
                    "system, its program and its own folder, %s, with no "
                    "network; limits %s: %s" % (who, accounting(),
                                                self.settings.limits_words()))
        root = " (processes not limited for root)" \
            if os.geteuid() == 0 and not grader_cgroups() else ""
        return ("runs are not isolated (--no-sandbox): limits %s: %s%s; but "
                "a program runs as you, can read and change your files, "
                "reach the network and open your terminal"
                % (accounting(), self.settings.limits_words(), root))

    def target(self, program, exe, path, memcheck=None):
        a = self.settings
        launcher = list(a.launcher)
        timeout = a.timeout
        if memcheck is None:
            memcheck = a.memcheck()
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
            self.env if not memcheck else None, valgrind=memcheck,
            libcxx=a.libcxx and not finding.is_source(path),
            again=rerun.command(a, program, path, self.places, memcheck),
            limits=self.limits, again_where=self.places.place(path)[1],
            policy=self.settings.policy)

    def build(self, program, path, student=None, memcheck=None):
        """A Build of the program when `path` is a source, else None."""
        if not finding.is_source(path):
            return None
        if memcheck is None:
            memcheck = self.settings.memcheck()
        with self.progress.during("building %s" % program):
            return building.Build(program, path,
                                  self.settings.sanitize and not memcheck,
                                  memcheck, self.sandbox, student)

    def valgrind_pass(self):
        """Whether a program checked whole has a second pass, under
        valgrind (see check)."""
        s = self.settings
        return s.sanitize and s.valgrind and s.case is None

    def check(self, program, path, build=None, later=None, alone=None):
        """Checks the program, built from its source first when `path` is
        one (or given the Build already made, and the future `alone` of
        its routines' build); with both --sanitize and --valgrind, then
        runs the table's cases under valgrind too, each as a check of its
        own named "valgrind: CASE", with the Build that the future `later`
        gives when there is one."""
        found = self.one_pass(program, path, build, routine_build=alone)
        if self.valgrind_pass() and found.status in (records.PASSED,
                                                     records.FAILED):
            more = self.one_pass(program, path, later and later.result(),
                                 memcheck=True)
            for check in more.checks:
                check.name = "valgrind: " + check.name
                check.kind = records.MEMCHECK
            found.checks += more.checks
            found.notes += [n for n in more.notes if n not in found.notes]
            if more.status != records.PASSED:
                found.status = records.FAILED
        elif later is not None and later.exception() is None \
                and later.result() is not None:
            # Built ahead for a pass that is not made.
            later.result().remove()
        return found

    def checks_routines(self, program, path):
        """Whether a program's routines are checked on their own: those of
        a source, of a program that has routine checks, where the scoring
        runs them."""
        return (finding.is_source(path) and not self.settings.launcher
                and bool(routines.calls_of(program))
                and self.settings.policy.checks["routines"])

    def routines_build(self, program, path, student=None):
        """The source built again with the driver in place of its main,
        or None where the routines are not checked, or (None, why) where
        the grader's driver cannot be built."""
        if not self.checks_routines(program, path):
            return None
        driver, why = routines.driver_object()
        if driver is None:
            return (None, why)
        with self.progress.during("building %s's routine checks" % program):
            return building.Build(program, path, False, False, self.sandbox,
                                  student, driver=driver)

    def one_pass(self, program, path, build=None, memcheck=None,
                 routine_build=None):
        """Checks the program once, in one of its modes."""
        result = grading.ProgramResult(program, path,
                                       policy=self.settings.policy)
        exe = path
        if build is None and routine_build is None and memcheck is None:
            # Built beside the program, not after it: a learner waits on
            # both.
            routine_build = self.pool.submit(self.routines_build, program,
                                             path)
        if build is None:
            build = self.build(program, path, memcheck=memcheck)
        if build is not None:
            result.compiler = build.messages
            result.notes += build.notes
            if not build.ok:
                build.remove()
                if isinstance(routine_build, concurrent.futures.Future) \
                        and isinstance(routine_build.result(),
                                       building.Build):
                    routine_build.result().remove()
                result.status = records.NO_BUILD
                result.notes += hints.hints(result)
                return result
            exe = build.exe
        target = self.target(program, exe, path, memcheck)
        if isinstance(routine_build, concurrent.futures.Future):
            routine_build = routine_build.result()
        if isinstance(routine_build, tuple):
            result.notes.append("its routines were not checked on their "
                                "own: %s" % routine_build[1])
            routine_build = None
        if routine_build is not None:
            target.sources = sources_of(build)
            if routine_build.ok:
                # Never under valgrind: the driver's pages stop a call
                # that goes past what it may use.
                target.routines = dataclasses.replace(
                    target, exe=routine_build.exe, copy="", routines=None,
                    launcher=[], valgrind=False, env=None,
                    timeout=self.settings.timeout)
            else:
                target.routines = (
                    "it does not build with the grader's calls in place of "
                    "its main: %s" % (routine_build.messages.split("\n")[0]
                                      or "the compiler said nothing"))
        handed = None
        if build is None:
            why = finding.cannot_run(path, bool(self.settings.launcher))
            if why and why != "is not executable":
                result.status = records.NOT_STARTED
                result.notes.append(
                    "could not be started: %s %s, which cannot run here "
                    "(hand in the .cpp file)" % (shown(path), why))
                return result
        if build is None:
            # What was handed in is run as a copy of its own: never a
            # link, a device or a named pipe, without set-user-ID bits,
            # and readable by a run's own user.
            handed = tempfile.mkdtemp(prefix="grader-program-")
            track(handed)
            os.chmod(handed, 0o755)
            target.copy, why = copy_program(path, handed)
            if why:
                remove(handed)
                untrack(handed)
                result.status = records.NOT_STARTED
                result.notes.append("could not be started: " + why)
                return result
        runner = None
        if self.sandbox is not None:
            visible = [target.copy or exe]
            if isinstance(target.routines, grading.Target):
                visible.append(target.routines.exe)
            runner = self.sandbox.runners(visible=visible, limits=self.limits,
                                          slots=self.settings.jobs)
            target.runner = runner
            if isinstance(target.routines, grading.Target):
                target.routines.runner = runner
        try:
            found = grading.check_program(
                program, target, self.pool, self.settings.seed,
                self.settings.count, self.settings.budget, self.settings.case,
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
            if routine_build is not None:
                routine_build.remove()
            if handed is not None:
                remove(handed)
                untrack(handed)
        found.path = path
        found.policy = self.settings.policy
        found.compiler = result.compiler
        if build is not None:
            found.notes += build.notes
        if found.status == records.FAILED and not self.settings.launcher \
                and not memcheck:
            with self.progress.during("checking %s: looking for a known "
                                      "mistake" % program):
                found.looks_like = self.namer.names(
                    found, target,
                    build is not None and self.settings.sanitize)
                if build is not None:
                    found.looks_like = naming.in_their_words(
                        found.looks_like, program, build.source)
                if not found.looks_like:
                    # No mistake of the catalogue: what the differences
                    # themselves say, where they allow one reading only.
                    found.looks_like = kinds.names(found)
                if build is not None and build.fill and build.sanitize \
                        and self.unset_used(build, found, target):
                    found.looks_like.append(UNSET_USED)
        if build is not None and not target.valgrind and not build.fill:
            found.notes.append(NO_FILL)
        found.notes += hints.hints(found, target.crlf)
        return found

    def symbolize(self, found, target):
        """Makes again, with the sanitizer's report symbolized, the runs
        whose report is shown: the first of each way of failing.  The runs
        are made without symbolizing, which costs a reporting run about ten
        times a clean one's time."""
        if found.status != records.FAILED or "symbolize" in os.environ.get(
                "ASAN_OPTIONS", ""):
            return
        groups, _ = reports.fault_groups(found)
        reported = [checks[0] for checks in groups.values()
                 if checks[0].tool][:SYMBOLIZED]
        if not reported:
            return
        plan = {step[0]: step for step in grading.planned(
            found.program, self.settings.seed, self.settings.count,
            target.valgrind, target.libcxx, target.policy)}
        env = dict(target.env)
        env["ASAN_OPTIONS"] += ":symbolize=1"
        again = dataclasses.replace(target, env=env)

        def one(check):
            if check.kind != records.RANDOM and check.name not in plan:
                return
            failure, _ = grading.examine(again, grading.what_of(
                found.program, plan, check.name, check.kind, target.libcxx))
            said = failure.tool if failure is not None else None
            if said is not None and said.tool == records.SANITIZER and \
                    check.failure.tool is not None and \
                    check.failure.tool.tool == records.SANITIZER:
                check.failure.tool = said
        list(self.pool.map(one, reported))

    def unset_used(self, build, found, target):
        """Whether the output of a failed program depends on values it never
        gave: its source built again with zeros where the pattern was
        prints otherwise on one of its failed runs, and the same on a second
        run of that build (so that no address or other chance makes the
        difference), and no sanitizer reported on its failed runs.  Asked
        only of a build with the sanitizers: without them, a write or read
        past an array's end that nothing reports can make the fill show
        too."""
        failed = [c for c in found.checks
                  if c.kind in (records.CASE, records.RANDOM)
                  and not c.passed and c.seen is not None
                  and c.seen.output is not None]
        if not failed or any(c.tool for c in failed):
            # Where a sanitizer saw a read past an array, what the fill
            # changes may be what lies past it: no sure sign of a value
            # never given.
            return False
        # The cases first, and a few: where unset values show, they show at
        # once.
        failed.sort(key=lambda c: c.kind != records.CASE)
        failed = failed[:UNSET_CHECKS]
        zero = building.Build(build.program, build.source, build.sanitize,
                              False, self.sandbox, build.root,
                              building.ZERO_FILL)
        runner = None
        try:
            if not zero.ok:
                return False
            if self.sandbox is not None:
                runner = self.sandbox.runners(visible=[zero.exe],
                                              limits=self.limits, slots=1)
            other = dataclasses.replace(target, exe=zero.exe, copy="",
                                        runner=runner)
            plan = {step[0]: step for step in grading.planned(
                found.program, self.settings.seed, self.settings.count,
                target.valgrind, target.libcxx, target.policy)}
            for check in failed:
                if check.kind == records.CASE and check.name not in plan:
                    continue
                twice = [self.namer.run_once(other, found.program, plan,
                                             check.name, check.kind)
                         for _ in range(2)]
                if naming.UNKNOWN in twice or twice[0] != twice[1]:
                    continue
                if twice[0] is None or (twice[0].output, twice[0].status) \
                        != (check.seen.output, check.seen.status):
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
        found = finding.Folder(folders, self.places.words)
        self.namer.graded = list(folders)

        def home(path):
            """The folder of the student's that holds `path`."""
            path = os.path.abspath(path)
            for f in sorted(folders, key=len, reverse=True):
                top = os.path.abspath(f)
                if os.path.commonpath([top, path]) == top:
                    return f
            return os.path.dirname(path)
        launcher = bool(self.settings.launcher)
        where = {program: finding.find(folders, program, launcher, found)
                 for program in programs}
        missing = [p for p in programs if where[p][0] is None]
        tried = finding.unclaimed(found)[:finding.RUN_AT_MOST] \
            if missing else []
        if tried:
            failed = self.known_by_output(found, tried, missing, home)
            for program in missing:
                where[program] = finding.find(folders, program, launcher,
                                              found)
                if failed and where[program][0] is None:
                    # Said in the reason the summary line gives.
                    notes = where[program][1]
                    notes[0] += "; " + failed
        paths = {program: path for program, (path, _) in where.items()}
        builds, later, alone = {}, {}, {}
        for program, path in paths.items():
            if path is not None:
                first = builds[program] = concurrent.futures.Future()
                routine = alone[program] = concurrent.futures.Future()
                later[program] = self.pool.submit(
                    self.builds_of, program, path, home(path), first,
                    routine)
                # Dropped with the runs not yet started (on a signal), the
                # builds are not waited for.
                later[program].add_done_callback(
                    lambda task, first=first, routine=routine:
                    task.cancelled() and (first.cancel(), routine.cancel()))
        results = []
        for program in programs:
            path = paths[program]
            if path is None:
                result = grading.ProgramResult(program,
                                               policy=self.settings.policy)
                result.notes += where[program][1]
            else:
                try:
                    result = self.check(program, path,
                                        builds[program].result(),
                                        later[program], alone[program])
                except Stop:
                    raise
                except Exception as error:
                    # A fault of the grader's costs the one program it
                    # touched, not the student's other programs.
                    result = grading.ProgramResult(
                        program, path, records.NOT_GRADED,
                        policy=self.settings.policy)
                    result.notes.append(
                        "the grader could not grade this program: %s"
                        % (shown(str(error)) or type(error).__name__))
                result.notes += where[program][1]
            results.append(result)
        return results

    def known_by_output(self, found, sources, missing, home):
        """Builds each source that nothing else claims and runs it once on
        the first case of each missing program, in the sandbox with the
        limits, and notes in `found` (finding.by_output) the program it is
        by what it prints.  The builds go side by side, and then the runs.
        Returns "" or, where the grader failed at it, what to note."""
        cases = finding.first_inputs(missing)
        builds, runners = {}, {}

        def build(path):
            # Built plainly, without the sanitizers: only its output is
            # looked at.  Named as the two programs that share showValues
            # are, which a source that includes show_values.h needs; for
            # any other the name only names the file built.
            builds[path] = building.Build(
                building.WITH_SHOW_VALUES[0], path, sandbox=self.sandbox,
                student=home(path))

        def printed(pair):
            path, case = pair[0], cases[pair[1]]
            target = grading.Target(
                builds[path].exe, timeout=self.settings.timeout,
                cap=self.settings.max_output, runner=runners.get(path),
                limits=self.limits)
            outcome = grading.run_case(target, case)
            if outcome.limited or outcome.not_started:
                return None
            return outcome.out
        try:
            with self.progress.during("building the sources named after "
                                      "no program"):
                # Each waited for, so that none is left unremoved.
                tasks = [self.pool.submit(build, p) for p in sources]
                concurrent.futures.wait(tasks)
                for task in tasks:
                    task.result()
            built = [p for p in sources if builds[p].ok]
            if self.sandbox is not None:
                for path in built:
                    runners[path] = self.sandbox.runners(
                        visible=[builds[path].exe], limits=self.limits,
                        slots=len(cases))
            pairs = [(p, k) for p in built for k in range(len(cases))]
            with self.progress.during("running them on the missing "
                                      "programs' first cases"):
                outs = dict(zip(pairs, self.pool.map(printed, pairs)))
            for path in built:
                known = finding.by_output(
                    [(c, outs[(path, k)]) for k, c in enumerate(cases)],
                    missing)
                if known is not None:
                    found.ran[path] = known
        except Stop:
            raise
        except Exception as error:
            # A fault of the grader's here leaves the programs missing, as
            # they would have been, and says so.
            return ("the grader could not run the sources named after no "
                    "program to see which they are: %s"
                    % (shown(str(error)) or type(error).__name__))
        finally:
            for runner in runners.values():
                runner.close()
            for made in builds.values():
                made.remove()
        return ""

    def builds_of(self, program, path, student, first, alone):
        """Builds a program for its first pass, handing the Build (or the
        error) to the future `first` at once, then its routines' build to
        the future `alone`; then, where valgrind has a pass of its own,
        builds it for that pass too and returns that Build (else None).
        Made here, side by side with the other programs' builds, rather
        than between a program's passes, where the cores would wait on one
        compiler."""
        try:
            build = self.build(program, path, student)
        except BaseException as error:
            first.set_exception(error)
            alone.set_exception(error)
            raise
        first.set_result(build)
        try:
            alone.set_result(
                self.routines_build(program, path, student)
                if build is not None and build.ok else None)
        except BaseException as error:
            alone.set_exception(error)
            raise
        if build is None or not build.ok or not self.valgrind_pass():
            return None
        return self.build(program, path, student, memcheck=True)


def sources_of(build):
    """The texts of the sources a build compiled, in which a routine the
    driver cannot call is looked for."""
    texts = []
    for word in build.command:
        if word.lower().endswith(building.SOURCE_ENDINGS) or word == \
                build.source:
            path = word
            if path.startswith(build.root):
                path = os.path.join(build.folder, "src",
                                    os.path.relpath(path, build.root))
            data = building.read_capped(path, building.SOURCE_CAP)
            if data is None:
                data = building.read_capped(word, building.SOURCE_CAP)
            if data is not None:
                texts.append(data.decode("utf-8", "replace"))
    return tuple(texts)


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
