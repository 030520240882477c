"""Names the known mistake a failed program's output shows, if any.

Each mistake of the catalogue (mistakes.py) is made from the project's own
source and built the first time a program of its kind fails, the way the
student's program was built (with the sanitizers or not), and kept in the
grader's cache under the hash of all that went into it; its runs go
through a sandbox, as the students' do.  A mistake is named only
when it explains the whole run: on every check the student's program
failed, the mistake's program gives the same standard output byte for
byte and the same exit status (a prompt check: fails it the same way),
and it passes every case of the table the student's program passed.  The
random inputs a student's program passed are not run again: there are too
many of them, and the failed ones already pin the mistake down.

The catalogue needs the project's own sources beside the grader.  Where
they are not there (a platform's copy of the grader alone), or are the
student's own (a student's repository in this project's layout), nothing
is named, and unnamed() says so for the teacher.
"""

import argparse
import concurrent.futures
import dataclasses
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import building
import grading
import inputs
import interfaces
import mistakes
import records
import routines as routine_checks
import running
from cache import cache_folder, cache_lock, cached, track, untrack
from limits import Limits
from case import CLOSED, DIRECTORY, Case
from programs import FOLDERS


class Namer:
    """The catalogue's programs for one grader run, built as needed, and
    what each did on the checks asked so far."""

    def __init__(self, pool, seed=inputs.DEFAULT_SEED,
                 count=inputs.DEFAULT_COUNT, sandbox=None, limits=None,
                 slots=4):
        self.pool = pool
        self.seed = seed
        self.count = count
        self.sandbox = sandbox
        self.limits = limits
        self.slots = slots
        self.runners = None
        self.lock = threading.RLock()
        self.builds = {}
        self.seen = {}
        # What each program kept in the cache showed, by lasting_key, and
        # the programs whose record grew in this run.
        self.cached = set()
        self.lasting = {}
        self.changed = set()
        # The folders of the student being graded: a source of the
        # catalogue's inside them is the student's, not the project's.
        self.graded = []
        # Why mistakes went unnamed: {reason: sources}.
        self.unnamed_because = {}

    def usable(self, program):
        """Whether the sources the program's mistakes are made from are the
        project's own here; when not, the reason is kept for unnamed()."""
        inside = [os.path.realpath(f) for f in self.graded]

        def students(path):
            # As the student's programs are looked for: a folder whose
            # name starts with a dot (.grader, the teacher's checkout) is
            # not the student's.
            return any(os.path.commonpath([f, path]) == f and not any(
                part.startswith(".") for part in
                os.path.relpath(path, f).split(os.sep)[:-1])
                for f in inside)
        for source in catalogue_sources(program):
            path = os.path.realpath(os.path.join(mistakes.TOP, source))
            if not os.path.isfile(path):
                why = "not beside the grader"
            elif students(path):
                why = "in the folder checked, so the student's own"
            else:
                continue
            with self.lock:
                self.unnamed_because.setdefault(why, set()).add(source)
            return False
        return True

    def unnamed(self):
        """Lines for the teacher on why no mistake could be named, or []:
        never for a student's report, as it is the set-up's doing."""
        lines = []
        for why, sources in sorted(self.unnamed_because.items()):
            listed = sorted(sources)
            lines.append(
                "note: no mistake was named (looks like:), as %s%s, which "
                "the catalogue of mistakes is made from, %s %s"
                % (", ".join(listed[:3]), ", ..." if len(listed) > 3 else "",
                   "is" if len(listed) == 1 else "are", why))
        return lines

    def names(self, result, target, sanitize=False):
        """The `what` of each catalogue mistake that explains `result`, a
        program checked on `target` (built with the sanitizers or not)."""
        # A routine that cannot be called at all (renamed, say) is said in
        # its own line, and tells nothing of the mistake in it.
        failed = [c for c in result.checks if not c.passed and not (
            c.kind == records.ROUTINE and c.failure is not None
            and c.failure.called is not None
            and c.failure.called.found == records.NOT_FOUND)]
        if result.status != records.FAILED or not failed:
            return []
        if not self.usable(result.program):
            return []
        if any(c.skipped or c.seen is None for c in failed):
            # A run stopped, or a check not run, shows too little.
            return []
        # A routine's own calls are made of each mistake too, on its
        # routines built as the student's were.
        calls = any(c.kind == records.ROUTINE for c in result.checks)
        plan = {step[0]: step for step in grading.planned(
            result.program, self.seed, self.count, target.valgrind,
            target.libcxx, target.policy, calls)}
        if any(c.name not in plan and c.kind != records.RANDOM
               for c in failed):
            return []
        # The few cases of the table first: most mistakes differ there.
        failed.sort(key=lambda c: (records.CASE, records.PROMPT,
                                   records.ROUTINE,
                                   records.RANDOM).index(c.kind))
        passed = [c for c in result.checks if c.passed
                  and c.kind in (records.CASE, records.ROUTINE)]
        names = mistakes.of_program(result.program)
        # Under valgrind, each mistake is built for it and run under it.
        memcheck = target.valgrind
        exes = list(self.pool.map(
            lambda name: self.built(name, result.program, sanitize,
                                    memcheck), names))
        alone = {}
        if calls:
            alone = dict(zip(names, self.pool.map(
                lambda name: self.built(name, result.program, False, False,
                                        True), names)))
        runner = self.runner()
        launcher = target.launcher if memcheck else []
        limits = self.limits or Limits()
        targets = {name: grading.Target(exe, launcher, crlf=target.crlf,
                                        timeout=target.timeout,
                                        valgrind=memcheck,
                                        runner=runner, env=target.env,
                                        libcxx=target.libcxx,
                                        policy=target.policy,
                                        limits=limits)
                   for name, exe in zip(names, exes) if exe is not None}
        called = {name: grading.Target(exe, timeout=target.timeout,
                                       runner=runner, policy=target.policy,
                                       limits=limits)
                  for name, exe in alone.items() if exe is not None}
        if calls:
            targets = {name: t for name, t in targets.items()
                       if name in called}

        failing = {id(c) for c in failed}

        def fits(name, check):
            showed = self.shows(called[name] if check.kind == records.ROUTINE
                               else targets[name], result.program, plan,
                               check.name, check.kind)
            return same(check.seen, showed) if id(check) in failing \
                else showed is None

        # The first failure rules out most mistakes; only those left are
        # run on the rest, side by side.
        left = [name for name, ok in zip(targets, self.pool.map(
            lambda name: fits(name, failed[0]), targets)) if ok]
        found = []
        for name in left:
            if all(self.pool.map(lambda check: fits(name, check),
                                 failed[1:] + passed)):
                found.append(mistakes.MISTAKES[name].what)
        return found

    def shows(self, target, program, plan, check, kind):
        """What the mistake's program shows on one check, as Check.seen
        keeps it, or None when it passes; remembered for the grader run."""
        key = (target.exe, check, target.crlf)
        with self.lock:
            if key in self.seen:
                return self.seen[key]
        record = self.lasting_record(target.exe)
        lasting = None
        if record is not None:
            lasting = lasting_key(program, plan, check, kind, target)
            with self.lock:
                if lasting in record:
                    self.seen[key] = record[lasting]
                    return record[lasting]
        showed = self.run_once(target, program, plan, check, kind)
        if showed is not UNKNOWN:
            with self.lock:
                self.seen[key] = showed
                if record is not None:
                    record[lasting] = showed
                    self.changed.add(target.exe)
        return showed

    def lasting_record(self, exe):
        """What a mistake's program kept in the cache showed on the checks
        of earlier grader runs, read on first use; None for a program not
        kept there."""
        with self.lock:
            if exe not in self.lasting:
                folder = os.path.dirname(exe)
                self.lasting[exe] = (read_seen(folder)
                                     if exe in self.cached else None)
            return self.lasting[exe]

    def save(self):
        """Writes what the mistakes' programs showed beside each, for the
        next grader run: a mistake's program shows the same on the same
        check every time, as it is built with the fill."""
        with self.lock:
            for exe in sorted(self.changed):
                folder = os.path.dirname(exe)
                # Under the entry's lock, what other graders wrote since
                # it was read kept beside this one's.
                try:
                    with cache_lock(os.path.basename(folder)):
                        seen = read_seen(folder)
                        seen.update(self.lasting[exe])
                        write_seen(folder, seen)
                except OSError:
                    pass
            self.changed.clear()

    @staticmethod
    def run_once(target, program, plan, check, kind):
        """What a program shows on one check, as Check.seen keeps it, or
        None when it passes, or UNKNOWN when its run was stopped."""
        what = grading.what_of(program, plan, check, kind, target.libcxx)
        if kind == records.ROUTINE:
            failure = routine_checks.check(target, what)
            if failure is not None and failure.limits:
                return UNKNOWN
            return records.Seen(way=records.called_mark(failure)) \
                if failure is not None else None
        if kind == records.PROMPT:
            failure = (grading.prompt_failure(target, what)
                       if isinstance(what, str)
                       else grading.keyboard_failure(target, what))
            showed = (records.Seen(way=records.mark(failure))
                     if failure is not None else None)
        else:
            failure, outcome = grading.examine(target, what)
            if outcome.limited or outcome.not_started:
                # Stopped, on a busy machine say: it shows nothing, and is
                # run again when asked again.
                return UNKNOWN
            showed = (grading.seen(target, outcome) if failure is not None
                     else None)
        return showed

    def built(self, name, program, sanitize, debug, alone=False):
        """The mistake's program, built on first use (with `alone`, its
        routines with the driver, as routine checks run them); None when
        it cannot be made from today's sources or does not compile."""
        key = (name, program, sanitize, debug, alone)
        with self.lock:
            made = self.builds.get(key)
            mine = made is None
            if mine:
                made = self.builds[key] = concurrent.futures.Future()
        # Built outside the lock, so that a program's mistakes are built
        # side by side; a second asker of one waits for the first's build.
        if mine:
            try:
                made.set_result(self._build(name, program, sanitize, debug,
                                            alone))
            except BaseException as error:
                made.set_exception(error)
                raise
        return made.result()

    def _build(self, name, program, sanitize, debug, alone=False):
        """Builds a mistake's program, or finds it built by an earlier
        grader run in the cache, under a name that holds the hash of all
        that goes into it."""
        driver = None
        if alone:
            driver, _ = routine_checks.driver_object()
            if driver is None:
                return None
        mistake = mistakes.MISTAKES[name]
        text, _ = mistakes.made(mistake)
        if text is None:
            return None
        sources = {os.path.basename(mistake.source): text}
        if mistake.source.startswith(mistakes.COMMON):
            # A mistake of showValues is built with the program's own source.
            try:
                with open(os.path.join(mistakes.TOP, FOLDERS[program],
                                       program + ".cpp"),
                          encoding="utf-8") as f:
                    sources[program + ".cpp"] = f.read()
            except (OSError, UnicodeDecodeError):
                return None
        else:
            sources = {program + ".cpp": text}
        digest = hashlib.sha256(repr((
            sorted(sources.items()), program, sanitize, debug,
            building.SANITIZE, building.WARNINGS,
            building.fill_words(debug),
            compiler_version(), driver)).encode()).hexdigest()
        entry = "mistake-%d-%s" % (os.getuid(), digest[:24])

        def make(folder):
            work = tempfile.mkdtemp(prefix="grader-mistake-")
            track(work)
            try:
                for file, content in sources.items():
                    with open(os.path.join(work, file), "w",
                              encoding="utf-8") as f:
                        f.write(content)
                build = building.Build(program, os.path.join(
                    work, program + ".cpp"), sanitize, debug, driver=driver)
                try:
                    if not build.ok:
                        return "it does not compile"
                    shutil.copy(build.exe, os.path.join(folder, program))
                    return ""
                finally:
                    build.remove()
            finally:
                shutil.rmtree(work, ignore_errors=True)
                untrack(work)

        try:
            where, _ = cached(entry, make, [program])
        except OSError:
            return None
        if where is None:
            return None
        exe = os.path.join(where, program)
        if where == os.path.join(cache_folder(), entry):
            with self.lock:
                self.cached.add(exe)
        return exe

    def runner(self):
        """The runner of the mistakes' runs: in a sandbox that shows the
        cache, where the student's runs have one."""
        with self.lock:
            if self.sandbox is not None and self.runners is None:
                self.runners = self.sandbox.runners(
                    visible=[cache_folder()], limits=self.limits,
                    slots=self.slots)
            return self.runners

    def close(self):
        self.save()
        if self.runners is not None:
            self.runners.close()
            self.runners = None


# What a run of a mistake's program that was stopped shows: nothing to
# match.
UNKNOWN = records.Seen(way="unknown: the run was stopped")

_version = []
# The file beside a kept mistake's program that holds what it showed.
SEEN_FILE = "seen.json"
# What else decides what a run shows, as Check.seen keeps it: how a run is
# compared, the record a prompt check's failure is marked from, and how a
# run is started (its limits, its runner, the start program that sets
# its addresses).
def _digest(*paths):
    whole = hashlib.sha256()
    for path in paths:
        with open(path, "rb") as f:
            whole.update(f.read())
    return whole.hexdigest()


_GRADING = _digest(grading.__file__, records.__file__,
                   routine_checks.__file__, interfaces.__file__,
                   *(os.path.join(os.path.dirname(running.__file__), name)
                     for name in ("running.py", "limits.py", "sandbox.py",
                                  "cgroups.py", "cache.py", "runner.py",
                                  "start.c")))


def lasting_key(program, plan, check, kind, target):
    """What names one check of a mistake's program across grader runs: all
    that the run is given and compared with, not the check's name alone,
    as a table may change."""
    what = grading.what_of(program, plan, check, kind, target.libcxx)
    if isinstance(what, Case):
        what = dataclasses.replace(
            what, name="", stdin={id(DIRECTORY): "folder",
                                  id(CLOSED): "closed"}.get(
                                      id(what.stdin), what.stdin))
    return hashlib.sha256(repr((_GRADING, kind, what, target.crlf,
                                target.libcxx)).encode()).hexdigest()


def read_seen(folder):
    """The record kept in a mistake's folder, {} when there is none or it
    cannot be read."""
    try:
        with open(os.path.join(folder, SEEN_FILE), encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    found = {}
    if isinstance(data, dict):
        for key, value in data.items():
            if value is None:
                found[key] = None
                continue
            try:
                output = value["output"]
                found[key] = records.Seen(
                    None if output is None else bytes.fromhex(output),
                    value["status"], bool(value["tool"]), str(value["way"]))
            except (TypeError, KeyError, ValueError):
                pass
    return found


def write_seen(folder, seen):
    """Writes a mistake's record whole, so that a reader never sees half."""
    data = {key: None if v is None else {
        "output": None if v.output is None else v.output.hex(),
        "status": v.status, "tool": v.tool, "way": v.way}
        for key, v in seen.items()}
    try:
        fd, work = tempfile.mkstemp(prefix=".seen-", dir=folder)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(data, f)
        os.chmod(work, 0o644)
        os.replace(work, os.path.join(folder, SEEN_FILE))
    except OSError:
        pass


def compiler_version():
    """The version of g++ that builds the mistakes, asked once."""
    if not _version:
        try:
            _version.append(running.command(
                ["g++", "-dumpfullversion"], 30, stdin=subprocess.DEVNULL,
                capture_output=True).stdout)
        except (OSError, subprocess.TimeoutExpired):
            _version.append(b"")
    return _version[0]


def in_their_words(whats, program, source):
    """The mistakes' words with the learner's name for a routine where the
    source renamed it: where one routine of the program's is not defined
    there and one routine is that no program here has, that is taken for
    it (multiplyArray for doubleArray); else the words as they are."""
    if not whats:
        return whats
    data = building.read_capped(source, building.SOURCE_CAP)
    if data is None:
        return whats
    theirs = routines(data.decode("utf-8", "replace"))
    try:
        ours = own_routines(program)
        known = known_routines()
    except (OSError, UnicodeDecodeError):
        # Without the project's sources, the words stay as they are.
        return whats
    missing = [r for r in ours if r not in theirs]
    extra = [r for r in theirs if r not in known]
    if len(missing) != 1 or len(extra) != 1:
        return whats
    word = re.compile(r"\b%s\b" % re.escape(missing[0]))
    return [word.sub(extra[0], what) for what in whats]


# A routine's definition: at the start of a line, a type, its name, its
# parameters and its body's brace.
DEFINITION = re.compile(
    r"^[A-Za-z_][\w:<>,\s*&]*?\b([A-Za-z_]\w*)\s*\([^;{}()]*\)\s*"
    r"(?:const\s*)?\{", re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def routines(text):
    """The names of the routines a source defines, main left out."""
    return [name for name in DEFINITION.findall(COMMENT.sub(" ", text))
            if name != "main"]


def own_routines(program):
    """The routines of a program's own source in this project."""
    path = os.path.join(mistakes.TOP, FOLDERS[program], program + ".cpp")
    with open(path, encoding="utf-8") as f:
        return routines(f.read())


_known = []


def known_routines():
    """Every routine this project's sources define, showValues among
    them."""
    if not _known:
        names = set()
        for program in FOLDERS:
            names.update(own_routines(program))
        with open(os.path.join(mistakes.TOP, mistakes.COMMON,
                               "show_values.cpp"), encoding="utf-8") as f:
            names.update(routines(f.read()))
        _known.append(names)
    return _known[0]


def catalogue_sources(program):
    """The project's sources, from the top folder, that the program's
    mistakes are made from and named with."""
    found = [FOLDERS[program] + "/" + program + ".cpp"]
    for name in mistakes.of_program(program):
        source = mistakes.MISTAKES[name].source
        if source not in found:
            found.append(source)
    return found


def same(student, mistake):
    """Whether a mistake's run shows what the student's showed: the same
    output, and the same status, or where a sanitizer or valgrind reported
    on the student's run (and set its status), a report on the mistake's
    too."""
    if mistake is None or student.way or mistake.way:
        return student == mistake
    if student.tool:
        return student.output == mistake.output and mistake.tool
    return (student.output, student.status) == (
        mistake.output, mistake.status) and not mistake.tool


def main():
    """Builds the program of every mistake of the catalogue into the cache,
    as a grader run would at its first failure of each program, and says
    how many were built: before a class is graded, or a test that must not
    wait for the builds."""
    parser = argparse.ArgumentParser(description=main.__doc__)
    parser.add_argument("--sanitize", action="store_true",
                        help="build them with the sanitizers too")
    args = parser.parse_args()
    ways = [(False, False)] + [(True, False)] * args.sanitize
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        namer = Namer(pool)
        jobs = [(name, program, sanitize, debug)
                for name in mistakes.MISTAKES
                for program in mistakes.programs_of(mistakes.MISTAKES[name])
                for sanitize, debug in ways]
        built = list(pool.map(lambda job: namer.built(*job), jobs))
    failed = [job[0] for job, exe in zip(jobs, built) if exe is None]
    print("%d of %d built or found in %s" % (
        len(jobs) - len(failed), len(jobs), cache_folder()))
    for name in failed:
        print("not built: %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
