#!/usr/bin/env python3
"""Times the grader and the test suite; prints the figures, checks nothing.

  one student:  grader/check on a folder of the ten built programs, cases
                and 300 random inputs each
  a class:      grader/check --class on 30 such folders
  a learner:    grader/check PROGRAM FILE.cpp, as a learner checks a source
                of their own (built with the sanitizers), on the right
                flat_rate_pay.cpp and on one whose loops run one too far,
                side by side, with their ratio
  the suite:    ctest --preset default

Each grader figure is taken with the sandbox, when bubblewrap is installed,
and without it, beside the floor: the same runs started by a small C
program (tests/floor.c, built here with cc into a temporary folder) with
posix_spawn, a pipe each way and a fresh folder each, and nothing else,
which no grader can beat.  The floor gives each run the input and files
of its check whole; the grader's prompt checks, which type at the program
as it prompts, are plain runs there, given the values at once.  The
grader and the floor alike have JOBS runs under way at once (the grader's
-j; by default 4, the grader's own default on two cores).  The three are
taken in turn for each of ROUNDS rounds, and the least time of each is
shown: on a busy machine, the figure least slowed by the rest.  Run it
from the top folder after a default build:

  tests/benchmark.py [--students N] [--rounds ROUNDS] [--jobs JOBS]
                     [--no-suite] [--no-learner]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import harness
import inputs
import running
from case import CLOSED, DIRECTORY, Fifo, as_bytes
from grading import planned

CHECK = os.path.join(harness.GRADER, "check")
BIN = os.path.join(harness.TOP, "build", "default", "bin")
FLOOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "floor.c")


def timed(words, cwd=None):
    """Seconds a command takes, its exit status and its standard output."""
    started = time.monotonic()
    done = subprocess.run(words, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return time.monotonic() - started, done.returncode, done.stdout


def student_folder(path):
    os.makedirs(path)
    for program in harness.PROGRAMS:
        shutil.copy(os.path.join(BIN, program), path)


def runs_of(folder):
    """The runs grader/check makes of a folder of the ten programs, as
    (program, standard input, files): one for each check of each."""
    runs = []
    for program in harness.PROGRAMS:
        exe = os.path.join(folder, program)
        for _, kind, what in planned(program, inputs.DEFAULT_SEED,
                                     inputs.DEFAULT_COUNT, False):
            if kind == "random":
                what = inputs.random_case(program, what)
            if kind == "prompt":
                # The first prompt's check waits with nothing typed, the
                # keyboard's types the first case's values.
                data = b"" if isinstance(what, str) else \
                    b"".join(v + b"\n" for v in what[2])
                runs.append((exe, data, {}))
                continue
            data = b"" if what.stdin in (CLOSED, DIRECTORY) else \
                as_bytes(what.stdin)
            files = {}
            for name, content in what.files.items():
                if isinstance(content, Fifo):
                    content = content.data
                files[name] = None if content is DIRECTORY else \
                    as_bytes(content)
            runs.append((exe, data, files))
    return runs


def write_list(path, runs):
    """The runs in the floor's format (see floor.c)."""
    with open(path, "wb") as f:
        for exe, data, files in runs:
            name = os.fsencode(exe)
            f.write(b"R %d %d %d\n" % (len(name), len(data), len(files)))
            f.write(name + data)
            for file_name, content in files.items():
                file_name = os.fsencode(file_name)
                f.write(b"%d %d\n" % (len(file_name),
                                      -1 if content is None else
                                      len(content)))
                f.write(file_name + (content or b""))


def build_floor(folder):
    """(the built floor, None) or (None, why there is none)."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        return None, "no C compiler (cc) to build tests/floor.c"
    exe = os.path.join(folder, "floor")
    words = [compiler, "-O2", "-Wall", "-Wextra", "-o", exe, FLOOR]
    # As for every build here, a warning is an error in CI.
    if os.environ.get("CI"):
        words.insert(1, "-Werror")
    done = subprocess.run(words, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("benchmark.py: tests/floor.c does not build:\n"
                 + done.stderr)
    return exe, None


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--students", type=int, default=30)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4,
                        help="runs at once, for the grader and the floor")
    parser.add_argument("--no-suite", action="store_true",
                        help="leave out the test suite's figure")
    parser.add_argument("--no-learner", action="store_true",
                        help="leave out the learner's figures")
    args = parser.parse_args()
    if not os.path.isdir(BIN):
        sys.exit("benchmark.py: build first (cmake --workflow --preset "
                 "default)")
    ways = [("without the sandbox", ["--no-sandbox"])]
    if shutil.which("bwrap"):
        ways.insert(0, ("with the sandbox", []))
    print("%d cores; %d runs at once" % (os.cpu_count(), args.jobs))
    with tempfile.TemporaryDirectory(prefix="benchmark-") as root:
        floor, no_floor = build_floor(root)
        one = os.path.join(root, "one")
        student_folder(one)
        klass = os.path.join(root, "class")
        students = [os.path.join(klass, "student%02d" % (n + 1))
                    for n in range(args.students)]
        for folder in students:
            student_folder(folder)
        # The floor's run folders go where the grader's plain runs put
        # theirs, in memory where there is room.
        base = tempfile.mkdtemp(prefix="floor-runs-",
                                dir=running.runs_place())
        try:
            for kind, words, folders in (
                    ("one student, every program", [one], [one]),
                    ("a class of %d" % args.students, ["--class", klass],
                     students)):
                listed = os.path.join(root, "runs")
                runs = [run for folder in folders for run in runs_of(folder)]
                write_list(listed, runs)
                measure(args, kind, words, ways, floor, no_floor, listed,
                        base, len(runs))
        finally:
            shutil.rmtree(base, ignore_errors=True)
    if not args.no_learner:
        learner(args)
    if not args.no_suite:
        seconds, status, _ = timed(["ctest", "--preset", "default"],
                                   cwd=harness.TOP)
        print("the default test suite: %.1f s (exit %d)" % (seconds, status))


def learner(args):
    """Times a learner's check of the right flat_rate_pay.cpp and of the
    commonest mistake, loops that run one too far, taken in turn; the
    mistake's every run has a sanitizer's report to make."""
    import mistakes
    right = os.path.join(harness.TOP, "payroll", "flat_rate_pay",
                         "flat_rate_pay.cpp")
    wrong, why = mistakes.made(mistakes.MISTAKES[
        "flat_rate_pay.loop_past_end"])
    if wrong is None:
        sys.exit("benchmark.py: %s" % why)
    figures = {}
    with tempfile.TemporaryDirectory(prefix="benchmark-learner-") as root:
        for name, text in (("right", None), ("one too far", wrong)):
            folder = os.path.join(root, name.replace(" ", "_"))
            os.mkdir(folder)
            path = os.path.join(folder, "flat_rate_pay.cpp")
            if text is None:
                shutil.copy(right, path)
            else:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            figures[name] = path
        least = {}
        for _ in range(max(1, args.rounds)):
            for name, path in figures.items():
                seconds, status, _ = timed([CHECK, "flat_rate_pay", path,
                                            "-j", str(args.jobs)])
                if status != (0 if name == "right" else 1):
                    print("a learner's %s source: exit %d" % (name, status))
                least[name] = min(seconds, least.get(name, seconds))
    print("a learner's flat_rate_pay.cpp, checked alone:")
    for name, seconds in least.items():
        print("  %-20s %6.2f s" % (name, seconds))
    print("  one too far takes %.2f times as long as the right source"
          % (least["one too far"] / least["right"]))


def measure(args, kind, words, ways, floor, no_floor, listed, base, count):
    """Times the grader's ways and the floor on the same runs, taken in
    turn, so that the ratios hold on a busy machine too; prints them side
    by side."""
    figures = {}
    for _ in range(max(1, args.rounds)):
        for label, extra in ways:
            seconds, status, _ = timed([CHECK] + words + extra
                                       + ["-j", str(args.jobs)])
            if status != 0:
                print("%s %s: exit %d" % (kind, label, status))
            figures[label] = min(seconds, figures.get(label, seconds))
        if floor:
            seconds, status, said = timed([floor, listed, base,
                                           str(args.jobs)])
            if status != 0 or not said.startswith(b"%d runs" % count):
                sys.exit("benchmark.py: the floor failed (exit %d): %s"
                         % (status, said.decode("utf-8", "replace")))
            figures["the floor"] = min(seconds,
                                       figures.get("the floor", seconds))
    print("%s, %d runs:" % (kind, count))
    least = figures.get("the floor")
    for label, seconds in figures.items():
        times = ("  %.2f times the floor" % (seconds / least)
                 if least and label != "the floor" else "")
        print("  %-20s %6.2f s%s" % (label, seconds, times))
    if not floor:
        print("  the floor: not measured: %s" % no_floor)
    if len(ways) == 2:
        print("  the sandbox takes %.2f times as long as without it"
              % (figures[ways[0][0]] / figures[ways[1][0]]))


if __name__ == "__main__":
    main()
