"""What the tests that run grader/check on hostile hand-ins share: a
student's folder handed in beside a teacher's in a scratch folder, one
run of the grader on it with what it printed and what it left behind
(no process and no temporary folder may be), the users it may run as, the
modes it runs in here, and the run of a test's checks, two at a time,
with no cgroup of a grader's left at the end.
"""

import argparse
import ctypes
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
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
# Typed at the teacher's terminal while the grader runs.
TYPED = "typed by the teacher"
BLANK = "\u00b7"
TRACEBACK = "Traceback (most recent call last)"
# In the grader's environment and in a file of the teacher's: a program
# that shows either has read what is not its own.
SECRET = "the-teachers-secret-42"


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
    libc.syscall(KEYCTL, KEYCTL_JOIN_SESSION_KEYRING, b"grader-tests")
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


def bin_folder(description):
    """The folder of the built programs, the one argument of a test."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("bin", help="the folder of the built programs")
    return os.path.abspath(parser.parse_args().bin)


def modes_here():
    """Whether bwrap can make the sandbox here, and the modes the checks
    run in: (how, the grader's words), sandboxed first where it can."""
    sandboxed = sandbox_works()
    modes = [("sandboxed", [])] if sandboxed else []
    modes.append(("--no-sandbox", ["--no-sandbox"]))
    if not sandboxed:
        print("skip every check in the sandbox: bwrap is not installed or "
              "cannot make its namespaces here")
    return sandboxed, modes


def users_here(sandboxed, table):
    """The users the grader runs as here, each (User or None, words for a
    check's name): root always, and NOBODY where the test can run the
    grader as that user; and those of the sandbox alone, NOBODY given ids
    of its own where it can be.  Under CI=true, where what they need is
    installed, a check that fails is added to `table` when they cannot."""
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
    return users, boxed


def check_all(prefix, table, later):
    """Runs the checks as run_checks does, then checks that the graders
    left no cgroup behind; prints the results and returns the exit
    status."""
    before = graders_cgroups()
    results = run_checks(prefix, table, later)
    results.append(("the graders leave no cgroup behind",
                    no_cgroups_left(before)))
    return report(results)
