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
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor

import building
import grading
import inputs
import mistakes
import running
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
        self.lock = threading.Lock()
        self.builds = {}
        self.seen = {}

    def names(self, result, target, sanitize=False):
        """The `what` of each catalogue mistake that explains `result`, a
        program checked on `target` (built with the sanitizers or not)."""
        failed = [c for c in result.checks if not c.passed]
        if result.status != "failed" or not failed:
            return []
        if any(c.skipped or c.seen is None for c in failed):
            # A run stopped, or a check not run, shows too little.
            return []
        plan = {step[0]: step for step in grading.planned(
            result.program, self.seed, self.count, target.valgrind,
            target.libcxx)}
        if any(c.name not in plan and c.kind != "random" for c in failed):
            return []
        # The few cases of the table first: most mistakes differ there.
        failed.sort(key=lambda c: ("case", "prompt", "random").index(c.kind))
        passed = [c for c in result.checks if c.passed and c.kind == "case"]
        names = mistakes.of_program(result.program)
        # Under valgrind, each mistake is built for it and run under it.
        memcheck = target.valgrind
        exes = list(self.pool.map(
            lambda name: self.built(name, result.program, sanitize,
                                    memcheck), names))
        runner = self.runner()
        launcher = target.launcher if memcheck else []
        targets = {name: grading.Target(exe, launcher, crlf=target.crlf,
                                        timeout=target.timeout,
                                        valgrind=memcheck,
                                        runner=runner, env=target.env,
                                        libcxx=target.libcxx,
                                        limits=self.limits or
                                        running.Limits())
                   for name, exe in zip(names, exes) if exe is not None}

        failing = {id(c) for c in failed}

        def fits(name, check):
            shown = self.shows(targets[name], result.program, plan,
                               check.name, check.kind)
            return same(check.seen, shown) if id(check) in failing \
                else shown is None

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
        shown = self.run_once(target, program, plan, check, kind)
        if shown is not UNKNOWN:
            with self.lock:
                self.seen[key] = shown
        return shown

    @staticmethod
    def run_once(target, program, plan, check, kind):
        """What a program shows on one check, as Check.seen keeps it, or
        None when it passes, or UNKNOWN when its run was stopped."""
        if kind == "random":
            number = int(check.rsplit(" ", 1)[1])
            what = inputs.random_case(program, number, target.libcxx)
        else:
            what = plan[check][2]
        if kind == "prompt":
            problems = (grading.check_prompt(target, what)
                        if isinstance(what, str)
                        else grading.check_keyboard(target, what))
            shown = problems[0] if problems else None
        else:
            problems, outcome = grading.check_case(target, what)
            if (outcome.timed_out or outcome.too_large or outcome.limit
                    or outcome.not_started):
                # Stopped, on a busy machine say: it shows nothing, and is
                # run again when asked again.
                return UNKNOWN
            shown = grading.seen(target, outcome) if problems else None
        return shown

    def built(self, name, program, sanitize, debug):
        """The mistake's program, built on first use; None when it cannot
        be made from today's sources or does not compile."""
        key = (name, program, sanitize, debug)
        with self.lock:
            if key not in self.builds:
                self.builds[key] = self._build(name, program, sanitize,
                                               debug)
            return self.builds[key]

    def _build(self, name, program, sanitize, debug):
        """Builds a mistake's program, or finds it built by an earlier
        grader run in the cache, under a name that holds the hash of all
        that goes into it."""
        mistake = mistakes.MISTAKES[name]
        text, _ = mistakes.made(mistake)
        if text is None:
            return None
        sources = {os.path.basename(mistake.source): text}
        if mistake.source.startswith(mistakes.COMMON):
            # A mistake of showValues is built with the program's own source.
            with open(os.path.join(mistakes.TOP, FOLDERS[program],
                                   program + ".cpp"), encoding="utf-8") as f:
                sources[program + ".cpp"] = f.read()
        else:
            sources = {program + ".cpp": text}
        digest = hashlib.sha256(repr((
            sorted(sources.items()), program, sanitize, debug,
            building.SANITIZE, building.WARNINGS,
            building.fill_words(debug),
            compiler_version())).encode()).hexdigest()
        cache = running.cache_folder()
        kept = os.path.join(cache, "mistake-%d-%s" % (os.getuid(),
                                                     digest[:24]))
        exe = os.path.join(kept, program)
        if running.trusted(kept) and os.access(exe, os.X_OK):
            return exe
        work = tempfile.mkdtemp(prefix="grader-mistake-")
        running.track(work)
        try:
            for file, content in sources.items():
                with open(os.path.join(work, file), "w",
                          encoding="utf-8") as f:
                    f.write(content)
            build = building.Build(program, os.path.join(
                work, program + ".cpp"), sanitize, debug)
            try:
                if not build.ok:
                    return None
                made = tempfile.mkdtemp(prefix="mistake-", dir=cache)
                os.chmod(made, 0o755)
                shutil.copy(build.exe, os.path.join(made, program))
                return os.path.join(running.keep(made, kept), program)
            finally:
                build.remove()
        except OSError:
            return None
        finally:
            shutil.rmtree(work, ignore_errors=True)
            running.untrack(work)

    def runner(self):
        """The runner of the mistakes' runs: in a sandbox that shows the
        cache, where the student's runs have one."""
        with self.lock:
            if self.sandbox is not None and self.runners is None:
                self.runners = self.sandbox.runners(
                    shown=[running.cache_folder()], limits=self.limits,
                    slots=self.slots)
            return self.runners

    def close(self):
        if self.runners is not None:
            self.runners.close()
            self.runners = None


# What a run of a mistake's program that was stopped shows: nothing to
# match.
UNKNOWN = (None, None, None)

_version = []


def compiler_version():
    """The version of g++ that builds the mistakes, asked once."""
    if not _version:
        try:
            _version.append(subprocess.run(
                ["g++", "-dumpfullversion"], stdin=subprocess.DEVNULL,
                capture_output=True, timeout=30).stdout)
        except (OSError, subprocess.TimeoutExpired):
            _version.append(b"")
    return _version[0]


def same(student, mistake):
    """Whether a mistake's run shows what the student's showed: the same
    output, and the same status, or where a sanitizer or valgrind reported
    on the student's run (and set its status), a report on the mistake's
    too."""
    if mistake is None or isinstance(student, str):
        return student == mistake
    if student[2]:
        return student[0] == mistake[0] and mistake[2]
    return student[:2] == mistake[:2] and not mistake[2]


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
        len(jobs) - len(failed), len(jobs), running.cache_folder()))
    for name in failed:
        print("not built: %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
