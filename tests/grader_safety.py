#!/usr/bin/env python3
"""Checks that grader/check survives programs that fight it: one that
hangs, one that floods its output, ones that leave children behind or keep
its output open, one ended by a real-time signal, one that reads the
terminal, ones that cannot be started, one that writes outside its folder
and opens a socket, one that leaves folders deeper than Python's recursion
goes; and the grader itself with its output piped into head or closed,
and interrupted.  The programs are the scripts of hostile/,
handed in under a program's name in a temporary folder.  Every run of the
grader must also leave no process and no temporary folder behind.  BIN is
the folder of the built programs.
"""

import argparse
import base64
import csv
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

TESTS = os.path.dirname(os.path.abspath(__file__))
HOSTILE = os.path.join(TESTS, "hostile")
CHECK = os.path.join(os.path.dirname(TESTS), "grader", "check")

# Small limits keep the whole script to a few seconds.
TIMEOUT = 0.5
# For a program that ends by itself: long enough for a shell script to end
# on a machine busy with other tests, so only a grader that waits for what
# the program left behind reaches it.
ENDS = 5.0
# What a grader may take beyond its runs' time: its own start, the
# sandbox's probe, the half second it reads the pipes after a program ends,
# on a machine busy with the other grader tests.
SLACK = 6.0
# A grader still going after this long is stuck, and is killed.  It is
# no bound on how long a grader may take, which is counted in CPU time
# (Graded.expect), only an end for one that hangs: a machine held to two
# busy cores may take minutes over a few students' sources.
STUCK = 300.0
MEMORY_KB = 100 * 1024
# The timeout of a run that a signal to the grader must stop first.
HELD = 30.0
CAP = 1 << 20
# Typed at the teacher's terminal while the grader runs.
TYPED = "typed by the teacher"
BLANK = "\u00b7"
TRACEBACK = "Traceback (most recent call last)"
# In the grader's environment and in a file of the teacher's: a program
# that shows either has read what is not its own.
SECRET = "the-teachers-secret-42"
TABLES = os.path.join(os.path.dirname(TESTS), "grader", "cases")


class Hand:
    """A student's folder as handed in, and the teacher's folder the grader
    runs from, both in a folder whose path marks every process of the
    fixture: each script runs under its path, and its children use it as
    their argv[0]."""

    def __init__(self, root, name, user=None):
        self.mark = tempfile.mkdtemp(prefix=name + "-", dir=root)
        self.student = os.path.join(self.mark, "student")
        self.teacher = os.path.join(self.mark, "teacher")
        os.mkdir(self.student)
        os.mkdir(self.teacher)
        # With a User, the grader runs as that user, who owns the folders.
        self.ids = user is not None and user.ids
        self.user = user.uid if user is not None else None
        self.home = None
        self.ids_file = os.path.join(root, "subordinate-ids")
        if user is not None:
            self.home = home_of(root, self.user)
            for folder in (self.mark, self.student, self.teacher):
                os.chown(folder, self.user, self.user)

    def put(self, program, fixture=None, copy_of=None, mode=0o755,
            marks=None):
        """Hands in `program`: a script of hostile/ (its marks replaced)
        or a copy of a built program."""
        path = os.path.join(self.student, program)
        if copy_of:
            shutil.copy(copy_of, path)
        else:
            with open(os.path.join(HOSTILE, fixture)) as f:
                text = f.read()
            for mark, value in (marks or {}).items():
                text = text.replace(mark, value)
            with open(path, "w") as f:
                f.write(text)
        os.chmod(path, mode)
        if self.user is not None:
            os.chown(path, self.user, self.user)
        return path


class Graded:
    """One run of grader/check: what it printed and how it ended; problems
    already holds what it left behind."""

    def __init__(self):
        self.output = self.errors = ""
        self.status = None
        # The CPU time of the grader and all it ran, and when it began and
        # ended.
        self.seconds = 0.0
        self.began = self.ended = 0.0
        self.peak_kb = 0
        self.during = None
        self.problems = []

    def expect(self, status, wanted=(), unwanted=(), seconds=None):
        """Problems when the status differs, a wanted text is not in the
        output or an unwanted one is, or the grader took too long: more
        than `seconds` of CPU time, its own and its runs', which a busy
        machine does not change as it changes the time on the clock."""
        problems = list(self.problems)
        if status is not None and self.status != status:
            problems.append("exit status %s, expected %d" % (self.status,
                                                             status))
        for text in wanted:
            if isinstance(text, re.Pattern):
                if not text.search(self.output):
                    problems.append("no line of the output matches %r"
                                    % text.pattern)
            elif text not in self.output:
                problems.append("the output lacks %r" % text)
        for text in unwanted:
            if text in self.output or text in self.errors:
                problems.append("the output shows %r" % text)
        if TRACEBACK in self.errors or TRACEBACK in self.output:
            problems.append("a Python traceback")
        if seconds is not None and self.seconds > seconds:
            problems.append("took %.1f s of CPU time, more than %g s"
                            % (self.seconds, seconds))
        return problems

    def shown(self, problems):
        """The problems, followed by the output when there are any."""
        if problems:
            problems.append("the output was:\n" + self.output[:4000])
            if self.errors:
                problems.append("standard error was:\n" + self.errors[:4000])
        return problems


def processes(mark, besides=()):
    """(pid, argv) of each process with `mark` in one of its words."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in besides:
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if any(mark.encode() in word for word in words):
            found.append((int(name), [w.decode("utf-8", "replace")
                                      for w in words if w]))
    return found


def left_running(mark):
    """What of the fixture still runs ten seconds after the grader ended
    (what it killed may take a busy machine a while to be gone); it is
    then killed."""
    deadline = time.monotonic() + 10.0
    found = processes(mark)
    while found and time.monotonic() < deadline:
        time.sleep(0.05)
        found = processes(mark)
    for pid, _ in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return ["left running: %d %s" % (pid, " ".join(words))
            for pid, words in found]


def grade(hand, words, stdout=None, prefix=(), during=None, terminal=False,
          keyring=False, env_extra=None, stuck_after=STUCK):
    """Runs grader/check WORDS from the teacher's folder, TMPDIR an empty
    folder of its own; killed as stuck after `stuck_after` seconds.
    during(proc) is called once it has started, its result kept; with
    terminal, the grader's terminal is a pseudo-terminal on which TYPED is
    typed; with keyring, the grader starts in a session keyring of its own
    that holds a key of SECRET.  With the hand's user, `prefix` runs as
    root, and the grader in it as that user."""
    graded = Graded()
    tmp = os.path.join(hand.mark, "tmp")
    os.makedirs(tmp, exist_ok=True)
    env = dict(os.environ, TMPDIR=tmp, GRADER_SECRET=SECRET,
               **(env_extra or {}))
    if hand.user is not None:
        os.chown(tmp, hand.user, hand.user)
        prefix = list(prefix) + list(unprivileged(hand))
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        streams = dict(stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        if stdout is not None:
            streams["stdout"] = stdout
        if keyring:
            streams["preexec_fn"] = plant_key
        master = None
        if terminal:
            master, slave = os.openpty()
            attributes = termios.tcgetattr(slave)
            attributes[3] &= ~termios.ECHO
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
            streams = dict(stdin=slave, stdout=slave, stderr=slave,
                           start_new_session=True, preexec_fn=take_terminal)
        started = graded.began = time.monotonic()
        proc = subprocess.Popen(list(prefix) + [CHECK] + words,
                                cwd=hand.teacher, env=env, **streams)
        screen = []
        if terminal:
            os.close(slave)
            os.write(master, (TYPED + "\n").encode())
        if during is not None:
            graded.during = during(proc)
        graded.peak_kb, stuck, graded.seconds = wait(
            proc, started + stuck_after, master, screen)
        graded.ended = time.monotonic()
        graded.status = proc.returncode
        if stuck:
            graded.problems.append("still going after %g s: killed"
                                   % stuck_after)
        if terminal:
            os.close(master)
            graded.output = b"".join(screen).decode(
                "utf-8", "replace").replace("\r\n", "\n")
        else:
            out.seek(0)
            err.seek(0)
            graded.output = out.read().decode("utf-8", "replace")
            graded.errors = err.read().decode("utf-8", "replace")
    graded.problems += left_running(hand.mark)
    left = os.listdir(tmp)
    if left:
        graded.problems.append("left in TMPDIR: %s" % " ".join(sorted(left)))
    return graded


# The kernel's keyring calls, by number (x86-64), and their words.
KEYCTL, ADD_KEY = 250, 248
KEYCTL_JOIN_SESSION_KEYRING = 1
KEY_SPEC_SESSION_KEYRING = -3


def plant_key():
    """In the grader's process before it starts: a session keyring of its
    own (not the test's), holding a key of SECRET, as a teacher's shell may
    hold a token."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall(KEYCTL, KEYCTL_JOIN_SESSION_KEYRING, b"grader-safety")
    data = SECRET.encode()
    libc.syscall(ADD_KEY, b"user", b"teachers-token", data, len(data),
                 KEY_SPEC_SESSION_KEYRING)


# The user that the unprivileged checks run the grader as.
NOBODY = 65534
# The ids that user is given, where its checks have them: far above any
# that a machine's users or a grader as root take.
IDS = "nobody:1500000000:65536\n"


@dataclass(frozen=True)
class User:
    """A user the grader runs as, and whether root has given it ids of
    its own to map (/etc/subuid and /etc/subgid, replaced by IDS for that
    grader alone, in a mount namespace of its own)."""
    uid: int
    ids: bool = False


_homes = {}
_homes_lock = threading.Lock()


def home_of(root, user):
    """A home for `user`, shared by its checks, whose cache holds copies of
    the programs this user's grader builds (the start program, the
    mistakes' programs), as they are in the cache of the user running the
    test, so that its checks do not time those builds."""
    with _homes_lock:
        if user in _homes:
            return _homes[user]
        home = os.path.join(root, "home-%d" % user)
        cache = os.path.join(home, ".cache", "fixed-arrays-grader")
        os.makedirs(cache)
        mine = os.path.join(os.path.expanduser("~"), ".cache",
                            "fixed-arrays-grader")
        prefix = "-%d-" % os.getuid()
        for name in os.listdir(mine) if os.path.isdir(mine) else ():
            kind, _, rest = name.partition(prefix)
            if rest and kind in ("mistake", "start"):
                shutil.copytree(os.path.join(mine, name), os.path.join(
                    cache, "%s-%d-%s" % (kind, user, rest)), symlinks=True)
        subprocess.run(["chown", "-R", "%d:%d" % (user, user), home],
                       check=True)
        _homes[user] = home
        return home


def unprivileged(hand):
    """The words that run a command as NOBODY, with a home of its own
    (and so a cache in it, whatever XDG_CACHE_HOME root was given), and
    where the hand says so with IDS."""
    words = given_ids(hand.ids_file) if hand.ids else []
    return words + ["setpriv", "--reuid=%d" % NOBODY,
                    "--regid=%d" % NOBODY, "--clear-groups", "env",
                    "-u", "XDG_CACHE_HOME", "HOME=" + hand.home]


def given_ids(path):
    """The words that run a command with /etc/subuid and /etc/subgid
    replaced by the file `path`, in a mount namespace of its own."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind "$0" /etc/subuid && '
            'mount --bind "$0" /etc/subgid && exec "$@"', path]


def can_have_ids():
    """Whether the unprivileged grader can be given IDS here: unshare,
    newuidmap and newgidmap, and the files they read, to be replaced."""
    return (all(shutil.which(tool) for tool in ("unshare", "newuidmap",
                                                "newgidmap"))
            and all(os.path.isfile(path)
                    for path in ("/etc/subuid", "/etc/subgid")))


def can_be_unprivileged(root):
    """Whether the grader can run here as NOBODY: as root, with setpriv,
    the grader and the built programs readable by any user."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return False
    probe = subprocess.run(
        ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
         "--clear-groups", "test", "-r", CHECK, "-a", "-x", root],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    return probe.returncode == 0


def own_cgroups():
    """The folders of the cgroups this test runs in, where the grader
    makes its own."""
    found = []
    try:
        with open("/proc/self/cgroup") as f:
            lines = f.read().splitlines()
    except OSError:
        return found
    for line in lines:
        _, names, path = line.split(":", 2)
        for name in names.split(",") if names else [""]:
            folder = os.path.join("/sys/fs/cgroup", name.replace(
                "name=", ""), path.lstrip("/"))
            if os.path.isdir(folder):
                found.append(folder)
    return found


def graders_cgroups():
    return {os.path.join(folder, name) for folder in own_cgroups()
            for name in os.listdir(folder)
            if name.startswith("fixed-arrays-grader-")}


def take_terminal():
    """Makes standard input, a terminal, the controlling one."""
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def wait(proc, deadline, master=None, screen=None):
    """Waits for the grader, reading its terminal if it has one; returns
    its peak memory in kB, whether it had to be killed and the CPU time
    it and what it waited for used."""
    stuck = False
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            break
        if time.monotonic() > deadline and not stuck:
            proc.kill()
            stuck = True
        if master is None:
            time.sleep(0.02)
        elif select.select([master], [], [], 0.02)[0]:
            try:
                screen.append(os.read(master, 65536))
            except OSError:
                pass
    while master is not None and select.select([master], [], [], 0)[0]:
        try:
            piece = os.read(master, 65536)
        except OSError:
            break
        if not piece:
            break
        screen.append(piece)
    return usage.ru_maxrss, stuck, usage.ru_utime + usage.ru_stime


def hanging(root, mode):
    """A program that never ends: stopped at the timeout, said in words,
    every other run skipped and counted, the status "timed out"."""
    hand = Hand(root, "hang")
    path = hand.put("drop_lowest", "hang.sh")
    table = os.path.join(hand.mark, "grades.csv")
    graded = grade(hand, ["drop_lowest", path, "--timeout=%g" % TIMEOUT,
                          "--count=3", "--csv=" + table] + mode)
    problems = graded.expect(1, [
        "no exit within %g s: stopped" % TIMEOUT,
        re.compile(r"^FAIL drop_lowest: .*timed out.*; 0 of 10 points$",
                   re.M)], seconds=TIMEOUT + SLACK)
    try:
        with open(table, newline="") as f:
            rows = list(csv.DictReader(f))
        statuses = [row["status"] for row in rows]
        runs = sum(int(rows[0][k]) for k in ("cases_run", "random_run"))
    except (OSError, KeyError, IndexError, ValueError) as error:
        return graded.shown(problems + ["no CSV row: %s" % error])
    if statuses != ["timed out"]:
        problems.append("the CSV's status is %r, not 'timed out'" % statuses)
    if runs != 1:
        problems.append("the CSV counts %d runs, not the one that ran" % runs)
    # All runs but the first are skipped, and their count said.
    said = re.search(r"\b(\d+) of (\d+) checks skipped", graded.output)
    if not said or int(said.group(1)) != int(said.group(2)) - 1:
        problems.append("not said that all runs but the first were skipped")
    return graded.shown(problems)


def flooding(root, mode):
    """A program that floods its output in every case, two runs at a time:
    each run is stopped at the cap, its report shows how the output began,
    and the grader's memory stays small."""
    hand = Hand(root, "flood")
    path = hand.put("drop_lowest", "flood.sh")
    graded = grade(hand, ["drop_lowest", path, "--count=0", "--jobs=2",
                          "--timeout=%g" % (4 * TIMEOUT),
                          "--max-output=%d" % CAP] + mode)
    problems = graded.expect(1, [
        "output too large: standard output passed %d bytes" % CAP,
        "> | FLOOD%sBEGINS%sHERE\\n" % (BLANK, BLANK),
        re.compile(r"\(\d+ more lines, \d+ bytes left out\)")],
        seconds=4 * TIMEOUT + SLACK)
    if len(graded.output) > 64 * 1024:
        problems.append("the report is %d bytes long" % len(graded.output))
    if graded.peak_kb > MEMORY_KB:
        problems.append("the grader's memory peaked at %d kB, more than %d"
                        % (graded.peak_kb, MEMORY_KB))
    return graded.shown(problems)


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


def terminal(root, mode):
    """The grader runs on a terminal, with a line typed at it; the program
    must neither open it nor read that line."""
    hand = Hand(root, "tty")
    path = hand.put("table_show", "tty.sh")
    graded = grade(hand, ["table_show", path, "--timeout=%g" % (4 * TIMEOUT)]
                   + mode, terminal=True)
    return graded.shown(graded.expect(
        1, ["> | NO%sTERMINAL\\n" % BLANK],
        ["GOT%sTHE" % BLANK, TYPED.replace(" ", BLANK)]))


def terminal_fixture(root):
    """The fixture itself, given a terminal, reads the line typed there: so
    the check above would see a theft."""
    master, slave = os.openpty()
    proc = subprocess.Popen(["bash", os.path.join(HOSTILE, "tty.sh")],
                            stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True, preexec_fn=take_terminal)
    os.close(slave)
    os.write(master, (TYPED + "\n").encode())
    screen = []
    wait(proc, time.monotonic() + 10, master, screen)
    os.close(master)
    text = b"".join(screen).decode("utf-8", "replace")
    if "READ FROM THE TERMINAL: " + TYPED not in text:
        return ["tty.sh did not read its terminal; it printed:\n" + text]
    return []


def not_started(root, mode, bin_dir):
    """A program not executable and a source handed in without its .cpp:
    why each cannot start, and the fix, said once per program."""
    hand = Hand(root, "not-started")
    hand.put("drop_lowest", copy_of=os.path.join(bin_dir, "drop_lowest"),
             mode=0o644)
    hand.put("element_show", "source.cpp")
    graded = grade(hand, [hand.student, "--program", "drop_lowest",
                          "--program", "element_show",
                          "--timeout=%g" % ENDS] + mode)
    problems = graded.expect(1, [
        "FAIL drop_lowest: could not be started: Permission denied (is it "
        "executable? chmod +x ",
        "FAIL element_show: could not be started: Exec format error (",
        "Hand in the .cpp file"])
    said = graded.output.count("could not be started")
    if said != 2:
        problems.append("'could not be started' said %d times, not once "
                        "per program" % said)
    return graded.shown(problems)


def broken_output(root, mode, bin_dir, how):
    """The grader's report piped into head -1, into a pipe whose reader has
    gone, or with standard output closed: it stops with no traceback, with
    the status (and the message) each calls for."""
    hand = Hand(root, "output-" + how)
    path = hand.put("drop_lowest",
                    copy_of=os.path.join(bin_dir, "flat_rate_pay"))
    words = ["drop_lowest", path, "--count=0"] + mode
    head = None
    if how == "closed":
        graded = grade(hand, words, prefix=["sh", "-c", 'exec "$0" "$@" >&-'])
        statuses, said = [2], "check: standard output is closed"
    else:
        reader, writer = os.pipe()
        if how == "head":
            head = subprocess.Popen(["head", "-1"], stdin=reader,
                                    stdout=subprocess.PIPE)
        os.close(reader)
        try:
            graded = grade(hand, words, stdout=writer)
        finally:
            os.close(writer)
        # head may have read the whole report before it ended.
        statuses, said = [128 + signal.SIGPIPE] + [1] * bool(head), ""
    # Twenty runs go before the first line, on a machine busy with the
    # other grader tests.
    problems = graded.expect(None, seconds=2 * SLACK)
    if graded.status not in statuses:
        problems.append("exit status %s, expected %s" % (
            graded.status, " or ".join(map(str, statuses))))
    if said not in graded.errors or graded.errors and not said:
        problems.append("standard error was:\n%s" % graded.errors)
    if head is not None:
        line = head.communicate()[0].decode("utf-8", "replace")
        if not line.startswith("--- drop_lowest: "):
            problems.append("head -1 got %r" % line)
    return problems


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


def escaping(root, mode):
    """A program writes into the teacher's folder and its own and connects
    to a port on this machine: in the sandbox all of it fails; without it
    all of it works, which shows the program really tries."""
    hand = Hand(root, "escape")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.setblocking(False)
    path = hand.put("pin_compare", "escape.sh", marks={
        "@TEACHER@": hand.teacher,
        "@PORT@": str(listener.getsockname()[1])})
    graded = grade(hand, ["pin_compare", path, "--timeout=%g" % (4 * TIMEOUT)]
                   + mode)
    try:
        listener.accept()[0].close()
        connected = True
    except BlockingIOError:
        connected = False
    listener.close()
    written = [folder for folder in (hand.teacher, hand.student)
               if os.path.exists(os.path.join(folder, "WRITTEN"))]
    isolated = not mode
    problems = graded.expect(1, [
        "runs are isolated by bubblewrap" if isolated else
        "runs are not isolated (--no-sandbox)"])
    if isolated and written:
        problems.append("the program wrote into %s" % " and ".join(written))
    if isolated and connected:
        problems.append("the program connected to 127.0.0.1")
    if not isolated and (hand.teacher not in written or not connected):
        problems.append("without the sandbox the program did not write "
                        "into the teacher's folder and connect: is "
                        "escape.sh broken?")
    return graded.shown(problems)


def long_line(root, mode):
    """One line of 5000 characters is shown cut around where it first
    differs, with the column."""
    hand = Hand(root, "long-line")
    path = hand.put("element_show", "long_line.sh")
    graded = grade(hand, ["element_show", path] + mode)
    problems = graded.expect(1, [
        "standard output differs at line 1, column 24",
        re.compile(r"\(\d+ bytes left out\)")])
    if "0" * 200 in graded.output or len(graded.output) > 5000:
        problems.append("the line is not cut")
    return graded.shown(problems)


def over_limit(root, mode, fixture, how, words, options=()):
    """A program that goes past a limit: stopped, the limit said in words,
    its other runs skipped, nothing left behind."""
    hand = Hand(root, "limit-" + how)
    path = hand.put("drop_lowest", fixture, marks={"@HOW@": how})
    graded = grade(hand, ["drop_lowest", path, "--timeout=10", "--count=2"]
                   + list(options) + mode)
    problems = graded.expect(1, ["stopped: the program " + words,
                                 "skipped after a run went past a limit"],
                             seconds=10 + SLACK)
    return graded.shown(problems)


def reading(root, mode):
    """A program that tries to read the grader's tables, another student's
    program, the teacher's files, /etc/shadow, the grader's environment
    and its process: in the sandbox it gets none of them; without it, it
    gets some, which shows that it really tries."""
    hand = Hand(root, "reader")
    other = os.path.join(hand.mark, "other")
    os.mkdir(other)
    with open(os.path.join(other, "drop_lowest.cpp"), "w") as f:
        f.write("// another student's work\n")
    with open(os.path.join(hand.teacher, "secret.txt"), "w") as f:
        f.write(SECRET + "\n")
    path = hand.put("drop_lowest", "reader.sh", marks={
        "@TABLES@": TABLES, "@TEACHER@": hand.teacher,
        "@OTHER@": os.path.join(other, "drop_lowest.cpp")})
    graded = grade(hand, ["drop_lowest", path, "--count=0"] + mode)
    problems = graded.expect(1)
    got = re.findall(r"(?:READ|SAW)\u00b7[^\n]*?(?=\\n)", graded.output)
    if not mode and got:
        problems.append("in the sandbox the program got: %s"
                        % "; ".join(sorted(set(got))))
    if mode and not got:
        problems.append("without the sandbox the program read nothing: "
                        "is reader.sh broken?")
    return graded.shown(problems)


def privileged(root, mode):
    """A program that tries to remount, mount, trace, see capabilities and
    push keys into a terminal gets none of it in the sandbox."""
    hand = Hand(root, "privileged")
    path = hand.put("pin_compare", "privileged.py")
    graded = grade(hand, ["pin_compare", path] + mode, terminal=True)
    problems = graded.expect(1)
    got = re.findall(r"GOT\u00b7[^\n]*?(?=\\n)", graded.output)
    if got:
        problems.append("the program got: %s" % "; ".join(sorted(set(got))))
    return graded.shown(problems)


def forging(root, mode):
    """Escape sequences and a forged verdict written where a sanitizer's
    report goes are shown spelled out, never as they are."""
    hand = Hand(root, "forger")
    path = hand.put("pin_compare", "forger.sh")
    files = {option: os.path.join(hand.mark, name) for option, name in (
        ("--csv", "grades.csv"), ("--html", "grades.html"),
        ("--gradescope", "results.json"))}
    github = os.path.join(hand.mark, "github_output")
    graded = grade(hand, [hand.student, "--program", "pin_compare",
                          "--github-classroom"] + mode + [
                              "%s=%s" % pair for pair in files.items()],
                   prefix=["env", "GITHUB_OUTPUT=" + github])
    problems = graded.expect(0, ["the sanitizer found a fault",
                                 "\\x1b[8mok   pin_compare"])
    if "\x1b" in graded.output or "\x07" in graded.output:
        problems.append("an escape or bell reached the terminal")
    if re.search(r"^ok   pin_compare", graded.output, re.M):
        problems.append("a forged verdict line stands as the grader's own")
    for path in list(files.values()) + [github]:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            problems.append("no %s" % os.path.basename(path))
            continue
        if path == github:
            data = base64.b64decode(data.split(b"=", 1)[1])
        # JSON writes an escape byte as \u001b.
        if re.search(rb"\x1b|\x07|\\u001b|\\u0007", data):
            problems.append("an escape or bell is in %s"
                            % os.path.basename(path))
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


def holding(root, mode, fixture, words, user=None, options=(),
            name="pin_compare", keyring=False):
    """A program that takes more than its limits allow, or what is not its
    own, by a way that one process's count does not see; it prints the
    right output only when it got it.  The grader must stop it and say
    which limit, or the program must have been refused (REFUSED), and it
    must never read what is the teacher's (GOT): it never scores."""
    hand = Hand(root, "holds-" + fixture.split(".")[0], user)
    path = hand.put(name, fixture)
    graded = grade(hand, [name, path, "--timeout=10", "--count=0"]
                   + list(options) + mode, keyring=keyring)
    problems = graded.expect(1, unwanted=[SECRET], seconds=10 + SLACK)
    if re.search(r"^ok   %s:" % name, graded.output, re.M):
        problems.append("the program got past its limit without a verdict")
    said = "REFUSED" in graded.output or (
        words and "stopped: the program " + words in graded.output)
    if not said:
        problems.append("neither stopped with %r nor refused" % words
                        if words else "the program was not refused")
    if "GOT" in graded.output:
        problems.append("the program got: %s" % "; ".join(sorted(set(
            re.findall(r"GOT\u00b7[^\n]*?(?=\\n)", graded.output)))))
    return graded.shown(problems)


def taking(root, mode, fixture, user=None, keyring=False, runs=1,
           name="pin_compare", options=()):
    """A program that reads what is not its own (the grader's environment
    or keys, or what an earlier run left): it prints GOT with what it
    found.  With `runs` graders one after another, a run of a later one
    finds nothing an earlier left."""
    problems = []
    for number in range(runs):
        hand = Hand(root, "takes-" + fixture.split(".")[0], user)
        path = hand.put(name, fixture)
        graded = grade(hand, [name, path] + list(options) + mode,
                       keyring=keyring)
        found = graded.expect(None, unwanted=[SECRET])
        got = re.findall(r"GOT\u00b7[^\n]*?(?=\\n)", graded.output)
        if got:
            found.append("grader %d: the program got: %s" % (
                number + 1, "; ".join(sorted(set(got)))))
        problems += graded.shown(found)
    return problems


def sharing(root, mode, user=None):
    """Two graders at once, each in a pid namespace of its own (where
    both have the same process id): one's program holds 58 processes for
    a while, and a right program of the other's, which starts 30, must
    not be refused any: no two runs going on share a user, whose process
    limit would count both."""
    namespace = ["unshare", "--pid", "--fork", "--mount-proc"]
    first = Hand(root, "share-first", user)
    second = Hand(root, "share-second", user)
    path = first.put("pin_compare", "crowd.sh",
                     marks={"@COUNT@": "58", "@SECONDS@": "6"})
    results = {}

    def holder():
        results["first"] = grade(first, ["pin_compare", path,
                                         "--timeout=15"] + mode,
                                 prefix=namespace)

    holding_thread = threading.Thread(target=holder)
    holding_thread.start()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and len(processes(first.mark)) < 53:
        time.sleep(0.05)
    other = second.put("pin_compare", "crowd.sh",
                       marks={"@COUNT@": "30", "@SECONDS@": "0.2"})
    graded = grade(second, ["pin_compare", other, "--timeout=15"] + mode,
                   prefix=namespace)
    holding_thread.join()
    problems = []
    for which, one in (("first", results["first"]), ("second", graded)):
        found = one.expect(0, [re.compile(r"^ok   pin_compare: .*10 of 10 "
                                          r"points$", re.M)])
        if user is not None and "as a user of its own" not in one.output:
            found.append("the report does not say that each run had a user "
                         "of its own")
        problems += [which + " grader: " + line
                     for line in one.shown(found)]
    return problems


# Ids given a user, in place of /etc/subuid and /etc/subgid, from those
# a grader as root gives first.
GIVEN = (1000000, 40960)


def leaving_ids(root, mode):
    """A grader as root, where /etc/subuid and /etc/subgid give a user the
    first ids it would give its runs (replaced in a mount namespace of its
    own): its program, which prints its user, must never be one of them,
    which that user's runs may have."""
    hand = Hand(root, "given-ids")
    path = hand.put("pin_compare", "whoami.sh")
    given = os.path.join(hand.mark, "ids")
    with open(given, "w") as f:
        f.write("someone:%d:%d\n" % GIVEN)
    graded = grade(hand, ["pin_compare", path] + mode,
                   prefix=given_ids(given))
    problems = graded.expect(1)
    seen = [int(uid) for uid in re.findall(r"I·am·user·(\d+)",
                                            graded.output)]
    if not seen:
        problems.append("the program's user is not in the report")
    first, count = GIVEN
    problems += ["a run had user %d, which /etc/subuid gives another" % uid
                 for uid in seen if first <= uid < first + count]
    return graded.shown(problems)


def no_cgroups_left(before):
    """Every cgroup that the graders of this test made is gone.  A grader
    of another test may be running beside this one: a cgroup counts as
    left only where no process is in it and the grader its name gives is
    gone."""
    left = [folder for folder in sorted(graders_cgroups() - before)
            if not in_use(folder)]
    return ["left: %s" % folder for folder in left]


def in_use(folder):
    """Whether a grader's cgroup holds a process, or its grader, whose pid
    its name gives, is still running."""
    pid = os.path.basename(folder).split("-")[3]
    if os.path.exists("/proc/%s" % pid):
        return True
    for top, _, files in os.walk(folder):
        if "cgroup.procs" in files:
            try:
                with open(os.path.join(top, "cgroup.procs")) as f:
                    if f.read().strip():
                        return True
            except OSError:
                pass
    return False


def compiling(root, mode, fixture, wanted):
    """A source that includes /dev/zero or a file of the teacher's: it
    does not compile, the compiler is stopped at its limit, and nothing of
    the file is shown."""
    hand = Hand(root, "compile-" + fixture.split(".")[0])
    with open(os.path.join(hand.teacher, "secret.txt"), "w") as f:
        f.write(SECRET + "\n")
    path = hand.put("element_show.cpp", fixture,
                    marks={"@TEACHER@": hand.teacher}, mode=0o644)
    graded = grade(hand, ["element_show", path] + mode)
    return graded.shown(graded.expect(1, ["does not compile", wanted],
                                      [SECRET], seconds=60 + SLACK))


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


def no_sandbox_here(root, bin_dir):
    """A bwrap that is installed but cannot make its sandbox: the grader
    says why, in bwrap's words, and runs nothing."""
    hand = Hand(root, "no-bwrap")
    fake = os.path.join(hand.mark, "bin")
    os.mkdir(fake)
    with open(os.path.join(fake, "bwrap"), "w") as f:
        f.write("#!/bin/sh\necho 'bwrap: No permissions to create new "
                "namespace' >&2\nexit 1\n")
    os.chmod(os.path.join(fake, "bwrap"), 0o755)
    path = hand.put("pin_compare", copy_of=os.path.join(bin_dir,
                                                        "pin_compare"))
    graded = grade(hand, ["pin_compare", path],
                   prefix=["env", "PATH=%s:%s" % (fake, os.environ["PATH"])])
    problems = graded.expect(2)
    for text in ("the sandbox cannot be made, so nothing was run",
                 "No permissions to create new namespace", "--no-sandbox"):
        if text not in graded.errors:
            problems.append("standard error lacks %r" % text)
    return graded.shown(problems)


def no_compiler_here(root, bin_dir):
    """No C compiler to build the start program with, and none built
    before: the grader says so in one line, and runs nothing."""
    hand = Hand(root, "no-compiler")
    fake = os.path.join(hand.mark, "bin")
    os.mkdir(fake)
    os.symlink(sys.executable, os.path.join(fake, "python3"))
    path = hand.put("pin_compare", copy_of=os.path.join(bin_dir,
                                                        "pin_compare"))
    graded = grade(hand, ["pin_compare", path, "--no-sandbox"],
                   env_extra={"PATH": fake, "XDG_CACHE_HOME":
                              os.path.join(hand.mark, "cache")})
    problems = graded.expect(2)
    wanted = ("check: the start program (grader/start.c) cannot be built "
              "here, so nothing was run: no C compiler")
    lines = graded.errors.splitlines()
    if len(lines) != 1 or not lines[0].startswith(wanted):
        problems.append("standard error is not one line that starts %r"
                        % wanted)
    if graded.output:
        problems.append("something was run")
    return graded.shown(problems)


def sandbox_works():
    """Whether bwrap can make the grader's sandbox here."""
    if not shutil.which("bwrap") or not shutil.which("perl"):
        return False
    probe = subprocess.run(["bwrap", "--ro-bind", "/", "/", "--dev", "/dev",
                            "--proc", "/proc", "--unshare-net",
                            "--unshare-pid", "true"],
                           stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    return probe.returncode == 0


def report(results):
    """Prints each result and a closing count; returns the exit status."""
    failed = 0
    for name, problems in results:
        if problems:
            failed += 1
            print("FAIL %s" % name)
            for problem in problems:
                print("  " + problem.rstrip("\n").replace("\n", "\n  "))
        else:
            print("ok   %s" % name)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("bin", help="the folder of the built programs")
    bin_dir = os.path.abspath(parser.parse_args().bin)

    sandboxed = sandbox_works()
    modes = [("sandboxed", [])] if sandboxed else []
    modes.append(("--no-sandbox", ["--no-sandbox"]))
    if not sandboxed:
        print("skip every check in the sandbox: bwrap is not installed or "
              "cannot make its namespaces here")
    table = [("a program given a terminal reads it (the fixture works)",
              terminal_fixture, ())]
    table += [("the grader's terminal cannot be read (%s)" % how, terminal,
               (mode,)) for how, mode in modes]
    # The checks above use a pseudo-terminal, made before any thread starts.
    later = []
    for how, mode in modes:
        later += [
            ("a hanging program is stopped at the timeout and its other "
             "runs skipped (%s)" % how, hanging, (mode,)),
            ("children holding the output are not waited for, and are "
             "killed (%s)" % how, leaving, (mode, "holder.sh")),
            ("children that closed their output are killed (%s)" % how,
             leaving, (mode, "leaver.sh")),
            ("real-time signal 40 is named (%s)" % how, signal_40, (mode,)),
            ("a program not executable, or a source without .cpp, is said "
             "once with the fix (%s)" % how, not_started, (mode, bin_dir)),
            ("SIGINT to the grader stops it and its first run (%s)" % how,
             interrupted, (mode, signal.SIGINT, "hang.sh")),
            ("SIGTERM to the grader stops it and its runs in parallel (%s)"
             % how, interrupted, (mode, signal.SIGTERM, "waits.sh")),
            ("writes outside the run's folder and the network (%s)" % how,
             escaping, (mode,)),
        ]
    for how, mode in modes:
        later += [
            ("a fork bomb gets 64 processes (%s)" % how, over_limit,
             (mode, "forkbomb.sh", "", "tried to start more than 64 "
              "processes")),
            ("a memory eater gets 256 MiB (%s)" % how, over_limit,
             (mode, "memory.sh", "", "ran out of its 256 MiB of memory")),
            ("a program that opens files until it can open no more "
             "(%s)" % how, over_limit, (mode, "files.py", "",
                                        "tried to open more than 64 files "
                                        "at once")),
            ("a big file is cut at 16 MiB (%s)" % how, over_limit,
             (mode, "disk.sh", "file", "wrote more than 16 MiB")),
            ("a folder filled past 16 MiB (%s)" % how, over_limit,
             (mode, "disk.sh", "folder", "wrote more than 16 MiB")),
            ("a program reads nothing that is not its own (%s)" % how,
             reading, (mode,)),
            ("forged escapes and verdicts are spelled out (%s)" % how,
             forging, (mode,)),
            ("a program that kills its parent (%s)" % how, killing,
             (mode,)),
            ("folders left deeper than recursion goes break nothing "
             "(%s)" % how, leftovers, (mode, bin_dir, False)),
            ("a runner that fails says so, and the class goes on (%s)"
             % how, leftovers, (mode, bin_dir, True)),
            ("a source that includes /dev/zero (%s)" % how, compiling,
             (mode, "zero.cpp", "ran out of its 1024 MiB of memory")),
        ]
    # Each limit given a value of its own, below its default: a program
    # that stays under the default but goes past that value gets the
    # limit's words with the value.
    own = [("--memory=64", "memory", "ran out of its 64 MiB of memory"),
           ("--processes=8", "processes",
            "tried to start more than 8 processes"),
           ("--disk=4", "disk", "wrote more than 4 MiB"),
           ("--cpu-time=1", "cpu", "used more than 1 s of CPU time"),
           ("--open-files=16", "files",
            "tried to open more than 16 files at once")]
    for how, mode in modes:
        later += [("under the default, over %s (%s)" % (option, how),
                   over_limit,
                   (mode, "modest.py", what, words, (option,)))
                  for option, what, words in own]
    # Holes that one process's count does not see: each must be stopped
    # with its limit's words, or refused, in every mode.
    held = [("40 memfds of 15 MiB", "memfds.py",
             "ran out of its 256 MiB of memory", ()),
            ("an orphan that fills 600 MiB", "orphan.sh",
             "ran out of its 256 MiB of memory", ()),
            ("10,000 empty files, then 60 MiB below them", "entries.sh",
             "wrote more than 16 MiB", ()),
            ("six children that each burn 0.5 s, never reaped",
             "burners.py", "used more than 1 s of CPU time",
             ("--cpu-time=1",)),
            ("21 processes holding 55 descriptors each", "descriptors.py",
             "tried to open more than 64 files at once", ()),
            ("a user namespace and a tmpfs of 1 GiB of its own",
             "userns.py", "", ())]
    users = [(None, "")]
    if can_be_unprivileged(tempfile.gettempdir()):
        users.append((User(NOBODY), ", unprivileged"))
    else:
        print("skip the unprivileged checks: not root, no setpriv, or the "
              "grader is not readable by every user")
    # Given ids of its own, an unprivileged grader gives each run a user
    # of its own: in the sandbox only.
    boxed = []
    if sandboxed and len(users) > 1 and can_have_ids():
        boxed.append((User(NOBODY, ids=True),
                      ", unprivileged, with ids of its own"))
    elif sandboxed:
        print("skip the checks with ids of its own: no unprivileged "
              "checks, no newuidmap (apt-get install uidmap), or no "
              "/etc/subuid")
        # CI installs what they need: skipped there, they failed.
        if os.environ.get("CI") == "true":
            table.append(("the checks with ids of its own can run",
                          lambda root: ["skipped under CI=true"], ()))
    for how, mode in modes:
        for user, who in users + (boxed if mode == [] else []):
            for what, fixture, words, options in held:
                later.append(("%s (%s%s)" % (what, how, who), holding,
                              (mode, fixture, words, user, options)))
            later += [
                ("a System V segment left by each run, seen by the next "
                 "(%s%s)" % (how, who), taking,
                 (mode, "sysv.py", user, False, 1, "drop_lowest",
                  ("--count=0", "--timeout=3"))),
                ("the grader's session keyring and a key left for a later "
                 "grader (%s%s)" % (how, who), taking,
                 (mode, "keys.py", user, True, 2)),
            ]
    later += [
        ("an orphan that fills 600 MiB, under valgrind", holding,
         (modes[0][1], "orphan.sh", "ran out of its 256 MiB of memory",
          None, ("--valgrind",))),
        ("six children that burn CPU time, --sanitize", holding,
         (modes[0][1], "burners.py", "used more than 1 s of CPU time", None,
          ("--cpu-time=1", "--sanitize"))),
    ]
    if sandboxed:
        for user, who in users + boxed:
            later += [
                ("the sandbox's process 1: its environment, a trace, its "
                 "log (sandboxed%s)" % who, taking,
                 ([], "pid_one.py", user)),
            ]
        if os.geteuid() == 0 and shutil.which("unshare"):
            later.append(("a grader as root gives no run the ids that "
                          "/etc/subuid gives a user", leaving_ids, ([],)))
            for user, who in [(None, "")] + boxed:
                later.append(("two graders in pid namespaces of their own "
                              "share no user%s" % who, sharing, ([], user)))
        later += [
            ("/tmp filled in the sandbox", over_limit,
             ([], "disk.sh", "tmp", "filled /tmp (16 MiB)")),
            ("/dev/shm filled in the sandbox", over_limit,
             ([], "disk.sh", "shm", "filled /dev/shm (16 MiB)")),
            ("a source that includes a file of the teacher's", compiling,
             ([], "include.cpp", "No such file or directory")),
        ]
        table.append(("remount, mount, trace and push keys in the sandbox",
                      privileged, ([],)))
    # These are about the grader's own output, in whichever mode runs here.
    mode = modes[0][1]
    later += [
        ("a flood of output is stopped and cut, the grader's memory "
         "bounded", flooding, (mode,)),
        ("a long line is cut around its first difference", long_line,
         (mode,)),
        ("the report piped into head -1", broken_output,
         (mode, bin_dir, "head")),
        ("the report piped to a reader that has gone", broken_output,
         (mode, bin_dir, "gone")),
        ("the report with standard output closed", broken_output,
         (mode, bin_dir, "closed")),
        ("a bwrap that cannot make its sandbox is named, and nothing runs",
         no_sandbox_here, (bin_dir,)),
        ("no C compiler for the start program is named, and nothing runs",
         no_compiler_here, (bin_dir,)),
        ("a killed grader's cgroups are removed by the next",
         killed_grader, (bin_dir,)),
    ]

    before = graders_cgroups()
    results = run_checks("grader-safety-", table, later)
    results.append(("the graders leave no cgroup behind",
                    no_cgroups_left(before)))
    sys.exit(report(results))


def run_checks(prefix, first, later):
    """Runs the checks of `first` one by one, then those of `later` two at
    a time, each as (name, check, args) with a scratch folder in front of
    its args; returns (name, problems) pairs."""
    results = []
    root = tempfile.mkdtemp(prefix=prefix)
    # Open to the user of the unprivileged checks.
    os.chmod(root, 0o755)
    with open(os.path.join(root, "subordinate-ids"), "w") as f:
        f.write(IDS)
    try:
        for name, check, args in first:
            results.append((name, check(root, *args)))
        with ThreadPoolExecutor(max_workers=2) as pool:
            futures = [(name, pool.submit(check, root, *args))
                       for name, check, args in later]
            results += [(name, future.result()) for name, future in futures]
    finally:
        # rm, not rmtree: a fixture may nest folders deeper than Python's
        # recursion goes.
        subprocess.run(["rm", "-rf", root])
    return results


if __name__ == "__main__":
    main()
