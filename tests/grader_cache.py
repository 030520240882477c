#!/usr/bin/env python3
"""Checks the grader's cache (cached) where graders and their
threads race for it, as a platform runs the grader: on an empty cache
each time.  A student's folder holds the project's own ten sources; one
grader with 16 jobs grades it on an empty cache, then again on the cache
it left; then three graders at once grade it on one empty cache.  Every
run must print the same bytes and write the same CSV, give each program
its full points, and leave in the cache its complete entries and their
lock files, nothing else.  First, on entries made by hand, an entry that
fails its check (a file changed, missing or extra to its stamp, no stamp,
a folder others may write) is made again, never used, as is one a
stopped grader left half made; a build that fails leaves nothing; and
graders racing for one entry make it once.

Each case has an empty cache of its own, outside the student's folder
(a cache the sandbox shows cannot lie in the folder it hides).
"""

import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

from hand_in import report, sandbox_works

TESTS = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(TESTS)
CHECK = os.path.join(TOP, "grader", "check")
sys.path.insert(0, os.path.join(TOP, "grader"))
from cache import STAMP, whole  # noqa: E402
from programs import FOLDERS, PROGRAMS  # noqa: E402

# The cache's folder in XDG_CACHE_HOME.
CACHED = "fixed-arrays-grader"
JOBS = ["-j", "16"]
# Few random inputs: the cache is made before any of them runs.
FAST = ["--count=5"]
RACERS = 3


def make_student(root):
    """A student's folder in the project's layout: each program's own
    source, and the showValues they share."""
    folder = os.path.join(root, "student")
    for program in PROGRAMS:
        source = os.path.join(FOLDERS[program], program + ".cpp")
        os.makedirs(os.path.join(folder, FOLDERS[program]))
        shutil.copy(os.path.join(TOP, source), os.path.join(folder, source))
    common = os.path.join("array_passing", "common")
    shutil.copytree(os.path.join(TOP, common), os.path.join(folder, common))
    return folder


def start(student, cache, table, mode):
    """A grader run on `student` with XDG_CACHE_HOME `cache`, started."""
    env = dict(os.environ, XDG_CACHE_HOME=cache)
    return subprocess.Popen(
        [sys.executable, CHECK, student, "--csv", table] + JOBS + FAST
        + mode, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE)


def finish(proc, table):
    """(standard output, standard error, exit status, the CSV's bytes)."""
    out, err = proc.communicate()
    try:
        with open(table, "rb") as f:
            written = f.read()
    except OSError:
        written = b""
    return out, err, proc.returncode, written


def graded(run, how):
    """What is wrong with one run on its own: its status, its points."""
    out, err, status, written = run
    problems = []
    if status != 0:
        problems.append("%s: exit status %d, expected 0" % (how, status))
    rows = list(csv.DictReader(written.decode("utf-8").splitlines()))
    scores = {r["program"]: (r["status"], r["score"], r["max_score"])
              for r in rows}
    want = {p: ("passed", "10", "10") for p in PROGRAMS}
    if scores != want:
        problems.append("%s: the CSV gives %r, expected %r"
                        % (how, scores, want))
    if problems:
        problems.append("it printed:\n%s%s" % (
            out.decode("utf-8", "replace"), err.decode("utf-8", "replace")))
    return problems


def same(run, warm, how):
    """What differs between a run and a grader's on a warm cache."""
    problems = []
    for name, at in (("standard output", 0), ("the CSV", 3)):
        if run[at] != warm[at]:
            problems.append("%s: %s differs from that of a grader on a warm "
                            "cache:\n%s\nthat one:\n%s"
                            % (how, name, run[at].decode("utf-8", "replace"),
                               warm[at].decode("utf-8", "replace")))
    return problems


def left_in(cache):
    """What is wrong with what a cache holds: only complete entries, and
    the lock file of each, may be there; the start program and the
    driver's object among them."""
    folder = os.path.join(cache, CACHED)
    if sorted(os.listdir(cache)) != [CACHED]:
        return ["%s holds %s" % (cache, sorted(os.listdir(cache)))]
    names = sorted(os.listdir(folder))
    entries = [n for n in names if not n.startswith(".")]
    problems = ["%s is left in the cache, neither an entry nor an entry's "
                "lock file" % n for n in names if n.startswith(".") and not (
                    n.endswith(".lock") and n[1:-len(".lock")] in entries)]
    for entry in entries:
        path = os.path.join(folder, entry)
        if "." + entry + ".lock" not in names:
            problems.append("%s has no lock file beside it" % entry)
        try:
            with open(os.path.join(path, STAMP)) as f:
                files = list(json.load(f)["files"])
        except (OSError, ValueError, KeyError, TypeError) as error:
            problems.append("%s is not a complete entry: %s" % (entry, error))
            continue
        if not whole(path, files):
            problems.append("%s does not match its stamp" % entry)
    for kind in ("start", "driver"):
        made = [e for e in entries if e.startswith(kind + "-")]
        if len(made) != 1:
            problems.append("the cache holds %d entries of %s, expected one"
                            % (len(made), kind))
    if problems:
        problems.append("the cache holds %s" % names)
    return problems


def one_grader(root, student, mode):
    """One grader of 16 jobs on an empty cache, then on the cache it left:
    the same output, full points, nothing but entries left.  Returns the
    problems and the run on the cache it left."""
    cache = tempfile.mkdtemp(prefix="cache-one-", dir=root)
    cold = finish(start(student, cache, os.path.join(root, "one-cold.csv"),
                        mode), os.path.join(root, "one-cold.csv"))
    problems = graded(cold, "on an empty cache") + left_in(cache)
    warm = finish(start(student, cache, os.path.join(root, "one-warm.csv"),
                        mode), os.path.join(root, "one-warm.csv"))
    problems += graded(warm, "on the cache it left")
    problems += same(cold, warm, "on an empty cache") + left_in(cache)
    return problems, warm


def racing_graders(root, student, mode, warm):
    """RACERS graders at once on one empty cache: each as a grader on a
    warm cache, and nothing but entries left."""
    cache = tempfile.mkdtemp(prefix="cache-racing-", dir=root)
    tables = [os.path.join(root, "racing-%d.csv" % n)
              for n in range(RACERS)]
    procs = [start(student, cache, table, mode) for table in tables]
    problems = []
    for n, (proc, table) in enumerate(zip(procs, tables)):
        run = finish(proc, table)
        how = "grader %d of %d at once" % (n + 1, RACERS)
        problems += graded(run, how) + same(run, warm, how)
    return problems + left_in(cache)


# One grader run of the entries' check: asks cache.cached for the entry
# NAME, whose make writes FILE's TEXT (or fails, for a TEXT of ""), after
# WAIT seconds, and notes each make in MADE; prints what it got.
ASK = """
import json, os, sys, time
sys.path.insert(0, sys.argv[1])
import cache
name, text, wait, made = sys.argv[2], sys.argv[3], float(sys.argv[4]), \\
    sys.argv[5]
def make(folder):
    time.sleep(wait)
    with open(made, "a") as f:
        f.write("%d\\n" % os.getpid())
    if not text:
        return "it did not build"
    with open(os.path.join(folder, "file"), "w") as f:
        f.write(text)
    return ""
from concurrent.futures import ThreadPoolExecutor
with ThreadPoolExecutor(4) as pool:
    got = set(pool.map(lambda _: cache.cached(name, make, ["file"]),
                       range(4)))
folder, why = got.pop() if len(got) == 1 else (None, "threads differ")
read = None
if folder is not None:
    with open(os.path.join(folder, "file")) as f:
        read = f.read()
print(json.dumps([folder, why, read]))
"""


class Entries:
    """Grader runs that ask for entries of one cache of their own."""

    def __init__(self, root):
        self.cache = tempfile.mkdtemp(prefix="cache-entries-", dir=root)
        self.folder = os.path.join(self.cache, CACHED)
        self.made = os.path.join(root, "made")

    def start(self, name, text, wait=0.0):
        return subprocess.Popen(
            [sys.executable, "-c", ASK, os.path.join(TOP, "grader"), name,
             text, str(wait), self.made],
            env=dict(os.environ, XDG_CACHE_HOME=self.cache),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)

    @staticmethod
    def result(proc):
        out, _ = proc.communicate()
        try:
            return json.loads(out)
        except ValueError:
            return [None, "no answer (exit status %d)" % proc.returncode,
                    None]

    def ask(self, name, text):
        """(folder, why, what its file holds) and how many makes it took."""
        self.forget()
        got = self.result(self.start(name, text))
        return got, self.makes()

    def forget(self):
        try:
            os.unlink(self.made)
        except FileNotFoundError:
            pass

    def makes(self):
        try:
            with open(self.made) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0


def entries(root):
    """Entries made by hand: each kind of spoiled entry is made again,
    never used; a failed make leaves nothing; racing graders make one."""
    cache = Entries(root)
    problems = []
    entry = os.path.join(cache.folder, "entry")

    def expect(how, text, makes, holds=None, name="entry"):
        """Asks for an entry whose make writes `text`: it must take
        `makes` makes, and its file hold `holds` (else `text`)."""
        got, made = cache.ask(name, text)
        want = [os.path.join(cache.folder, name), "", holds or text] \
            if text else [None, "it did not build", None]
        if got != want or made != makes:
            problems.append("%s: got %r after %d makes, expected %r after "
                            "%d" % (how, got, made, want, makes))

    expect("an empty cache", "first", 1)
    expect("the entry made", "second", 0, holds="first")
    # Each spoils the entry "first" is in; made again, it holds "third".
    spoilers = [
        ("a file changed, its size kept",
         lambda: write(os.path.join(entry, "file"), "FIRST")),
        ("a file missing", lambda: os.unlink(os.path.join(entry, "file"))),
        ("no stamp", lambda: os.unlink(os.path.join(entry, "stamp.json"))),
        ("a stamp that is not JSON",
         lambda: write(os.path.join(entry, "stamp.json"), "{")),
        ("a file made executable", lambda: os.chmod(
            os.path.join(entry, "file"), 0o755)),
        ("an entry others may write", lambda: os.chmod(entry, 0o777)),
        ("a link in place of the entry", lambda: (
            shutil.rmtree(entry), os.symlink(root, entry))),
    ]
    for how, spoil in spoilers:
        spoil()
        expect(how, "third", 1)
        expect("after: " + how, "fourth", 0, holds="third")
        shutil.rmtree(entry)
        expect("again after: " + how, "first", 1)
    # A grader stopped while it made the entry leaves its folder, which
    # the next maker of the entry removes.
    shutil.rmtree(entry)
    half = os.path.join(cache.folder, ".entry.new-stopped")
    os.mkdir(half)
    write(os.path.join(half, "file"), "half")
    expect("a half-made entry left", "fifth", 1)
    if os.path.lexists(half):
        problems.append("the half-made entry was left")
    expect("a make that fails", "", 1, name="failing")
    if os.path.lexists(os.path.join(cache.folder, "failing")):
        problems.append("a make that failed left an entry")
    # Graders at once, each with four threads, and a slow make.
    cache.forget()
    procs = [cache.start("raced", "raced", wait=0.5) for _ in range(RACERS)]
    got = [cache.result(proc) for proc in procs]
    want = [os.path.join(cache.folder, "raced"), "", "raced"]
    if got != [want] * RACERS or cache.makes() != 1:
        problems.append("%d graders at once got %r after %d makes, "
                        "expected %r after one" % (RACERS, got,
                                                   cache.makes(), want))
    names = sorted(os.listdir(cache.folder))
    want = sorted(["entry", ".entry.lock", ".failing.lock", "raced",
                   ".raced.lock"])
    if names != want:
        problems.append("the cache holds %s, expected %s" % (names, want))
    return problems


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    mode = []
    if not sandbox_works():
        print("note: bwrap cannot make the sandbox here; the graders run "
              "with --no-sandbox")
        mode = ["--no-sandbox"]
    root = tempfile.mkdtemp(prefix="grader-cache-")
    # The student apart from the caches, as a teacher's class is.
    apart = tempfile.mkdtemp(prefix="grader-cache-student-")
    try:
        student = make_student(apart)
        results = [("an entry that fails its check is made again, never "
                    "used; racing graders make one", entries(root))]
        problems, warm = one_grader(root, student, mode)
        results.append(("one grader of 16 jobs on an empty cache, as on "
                        "the cache it left", problems))
        results.append(("%d graders at once on one empty cache" % RACERS,
                        racing_graders(root, student, mode, warm)))
    finally:
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(apart, ignore_errors=True)
    sys.exit(report(results))


if __name__ == "__main__":
    main()
