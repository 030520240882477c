#!/usr/bin/env python3
"""Checks how runs of grader/check end and what they leave: children that
hold the program's output, or closed it, are not waited for and are
killed; a program ended by a real-time signal has it named; one that
kills its parent leaves the grader going; one that leaves folders deeper
than Python's recursion goes, and paths longer than any call takes,
breaks nothing for the next student (and with a fault planted in the
runner, the run it lost says that the runner failed); the grader itself
stopped by SIGINT or SIGTERM ends at once, its runs killed; and a killed
grader's cgroups are removed by the next.  The programs are the scripts
of hostile/; every run of the grader must leave no process and no
temporary folder behind.  BIN is the folder of the built programs.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

from hand_in import (BLANK, CHECK, ENDS, HOSTILE, SLACK, STUCK, TIMEOUT,
                     Hand, bin_folder, check_all, grade, graders_cgroups,
                     modes_here, own_cgroups, processes)

# The timeout of a run that a signal to the grader must stop first.
HELD = 30.0


def leaving(root, mode, fixture):
    """A program that ends, leaving children that hold its output or not:
    the grader does not wait for them, and kills them."""
    hand = Hand(root, fixture.split(".")[0])
    path = hand.put("table_show", fixture)
    graded = grade(hand, ["table_show", path, "--timeout=%g" % ENDS]
                   + mode)
    return graded.shown(graded.expect(
        1, ["> | the%sparent%sis%sdone\\n" % (BLANK, BLANK, BLANK)],
        ["no exit within"], seconds=ENDS + SLACK))


def signal_40(root, mode):
    """A program ended by a signal that has no name of its own."""
    hand = Hand(root, "signal40")
    path = hand.put("table_show", "signal40.sh")
    graded = grade(hand, ["table_show", path, "--timeout=%g" % ENDS]
                   + mode)
    return graded.shown(graded.expect(1, ["ended by signal 40"]))


def interrupted(root, mode, number, fixture):
    """SIGINT or SIGTERM while a program hangs, in the grader's first run
    or in one of those that go on in parallel: the grader ends at once with
    128 + N, the program killed, its folder removed."""
    hand = Hand(root, "signal-%d" % number)
    path = hand.put("drop_lowest", fixture)

    def during(proc):
        # Once the program sleeps under its own name, the grader is
        # signalled: waited for as long as a busy machine may take to
        # start the grader and its sandbox.
        deadline = time.monotonic() + STUCK / 2
        # The program runs as the grader's copy of it, in TMPDIR.
        while not any(argv[0].endswith(os.sep + os.path.basename(path))
                      and argv[0] != path for _, argv in
                      processes(hand.mark, [proc.pid])):
            if proc.poll() is not None or time.monotonic() > deadline:
                return None
            time.sleep(0.02)
        os.kill(proc.pid, number)
        return time.monotonic()

    graded = grade(hand, ["drop_lowest", path, "--timeout=%g" % HELD]
                   + mode, during=during)
    problems = graded.expect(128 + number)
    if graded.during is None:
        problems.append("the program was never seen running")
    elif graded.ended - graded.during > HELD:
        # However busy the machine, a grader that stops at once is gone
        # long before the run it stopped would have reached its timeout.
        problems.append("ended %.1f s after the signal, as if it waited "
                        "for the run" % (graded.ended - graded.during))
    return graded.shown(problems)


def killing(root, mode):
    """A program that kills its parent: the grader goes on and says so."""
    hand = Hand(root, "killer")
    path = hand.put("table_show", "killer.sh")
    graded = grade(hand, ["table_show", path, "--timeout=%g" % (4 * TIMEOUT)]
                   + mode)
    # As root, a sandboxed run's user cannot kill the runner at all.
    wanted = [re.compile(r"^FAIL table_show: .*0 of 10 points$", re.M)]
    if mode or os.geteuid() != 0:
        wanted.append("stopped the grader's runner")
    return graded.shown(graded.expect(1, wanted,
                                      seconds=4 * TIMEOUT + SLACK))


# A grader/check whose runner fails on the first folder a run leaves
# behind, as a fault of the runner's own would.
RUNNER_FAILS = """
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import running
with open(os.path.join(os.path.dirname(sys.argv[1]), "runner.py")) as f:
    text = f.read()
head = "def remove(path, device=None):\\n"
assert head in text
running._source.append(text.replace(
    head, head + "    raise RecursionError('a planted fault')\\n", 1))
import cli
sys.exit(cli.main(sys.argv[2:]))
"""


def leftovers(root, mode, bin_dir, planted):
    """A program that leaves folders deeper than Python's recursion goes
    and paths longer than any call takes, graded first in a class: the
    next student is graded all the same, and nothing is left behind.
    With a fault planted in the runner, the run it lost says that the
    runner failed, not that the program killed it."""
    hand = Hand(root, "leftovers")
    amy = os.path.join(hand.student, "amy")
    os.mkdir(amy)
    shutil.copy(os.path.join(HOSTILE, "deep.py"),
                os.path.join(amy, "pin_compare"))
    bo = os.path.join(hand.student, "bo")
    os.mkdir(bo)
    shutil.copy(os.path.join(bin_dir, "pin_compare"), bo)
    wanted = ["amy: 0 of 10 points; failed: pin_compare",
              "bo: 10 of 10 points; 1 passed",
              "> | LEFT\\n"]
    if planted:
        wanted.append("stopped: the program could not be followed to its "
                      "end: the grader's runner failed (RecursionError: a "
                      "planted fault)")
    # Making and removing the folders take seconds on a busy disk, and
    # both count in the run's time.
    graded = grade(hand, ["--class", hand.student, "--program",
                          "pin_compare", "--details", "--timeout=10"] + mode,
                   prefix=[sys.executable, "-c", RUNNER_FAILS] * planted)
    return graded.shown(graded.expect(1, wanted, ["did it kill its parent"],
                                      seconds=30))


def killed_grader(root, bin_dir):
    """A grader killed outright (SIGKILL) cannot remove its cgroups; the
    next grader removes them, and none of a running grader's."""
    if not own_cgroups():
        return []
    hand = Hand(root, "killed")
    before = graders_cgroups()
    # What it cannot remove, killed, stays in the fixture's folder.
    tmp = os.path.join(hand.mark, "killed-tmp")
    os.mkdir(tmp)
    proc = subprocess.Popen(
        [CHECK, "flat_rate_pay", os.path.join(bin_dir, "flat_rate_pay")],
        cwd=hand.teacher, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        env=dict(os.environ, TMPDIR=tmp))
    mine = "fixed-arrays-grader-%d-" % proc.pid
    deadline = time.monotonic() + 60
    made = set()
    while not made and time.monotonic() < deadline and proc.poll() is None:
        made = {f for f in graders_cgroups() - before
                if os.path.basename(f).startswith(mine)}
        time.sleep(0.05)
    proc.kill()
    proc.wait()
    if not made:
        return []  # it ended first, or made none: nothing to show here
    graded = grade(hand, ["pin_compare", os.path.join(bin_dir,
                                                      "pin_compare")])
    problems = graded.expect(0, ["ok   pin_compare: 1 case passed"])
    problems += ["left by the killed grader: %s" % f
                 for f in sorted(made) if os.path.exists(f)]
    return graded.shown(problems)


def main():
    bin_dir = bin_folder(__doc__)
    _, modes = modes_here()
    later = []
    for how, mode in modes:
        later += [
            ("children holding the output are not waited for, and are "
             "killed (%s)" % how, leaving, (mode, "holder.sh")),
            ("children that closed their output are killed (%s)" % how,
             leaving, (mode, "leaver.sh")),
            ("real-time signal 40 is named (%s)" % how, signal_40, (mode,)),
            ("SIGINT to the grader stops it and its first run (%s)" % how,
             interrupted, (mode, signal.SIGINT, "hang.sh")),
            ("SIGTERM to the grader stops it and its runs in parallel (%s)"
             % how, interrupted, (mode, signal.SIGTERM, "waits.sh")),
        ]
    for how, mode in modes:
        later += [
            ("a program that kills its parent (%s)" % how, killing,
             (mode,)),
            ("folders left deeper than recursion goes break nothing "
             "(%s)" % how, leftovers, (mode, bin_dir, False)),
            ("a runner that fails says so, and the class goes on (%s)"
             % how, leftovers, (mode, bin_dir, True)),
        ]
    later += [
        ("a killed grader's cgroups are removed by the next",
         killed_grader, (bin_dir,)),
    ]
    sys.exit(check_all("grader-reaping-", [], later))


if __name__ == "__main__":
    main()
