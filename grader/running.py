"""Runs one program safely, whatever the program does.

Runs are started by a runner (runner.py), a small process that this one
talks to over a socket: each run gets a fresh folder as its working
directory, a session and process group of its own (so no controlling
terminal), a standard input that is always given, and limits on its
memory, processes, CPU time, file size and open files, each named in
words when a run goes past it.  Standard output and standard error are
read here up to a cap; a run that goes past the cap or past its time is
stopped.  When the program ends, everything it started is killed.

Where bubblewrap (bwrap) can run, the runner runs in a sandbox, one for
each program checked: it sees the system's programs and libraries, the
program under test and nothing else of the machine, no network, its own
processes, and a sized /tmp and /dev/shm in memory; as root, or where
root has given this user subordinate ids, each run also gets a user of
its own with no privilege.  Without the sandbox the runner is a plain
child of the grader, and the limits still hold.

The limits hold for each run as a whole.  Where the machine lets the
grader make cgroups (as root, or in a delegated cgroup v2 subtree), each
run gets one, below a cgroup of this grader's made below the one it runs
in and removed when it ends (on cgroup v2, where its own cgroup hands on
no controllers but holds only the grader, the grader moves itself below
first, and back at its end); elsewhere the runner adds up what the run's
processes hold (LIMITS says what each limit is).  Each run also gets an
IPC namespace and a session keyring of its own, and may make no user
namespace.
"""

import atexit
import contextlib
import errno
import fcntl
import json
import os
import pwd
import selectors
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field, make_dataclass

import runner as runner_code
from case import CLOSED, DIRECTORY, Fifo, as_bytes

MIB = 1 << 20
OUTPUT_CAP = 1 << 20
# How long the pipes are still read once the program has ended and what
# it started has been killed: only a process that got away can still hold
# them open.
GRACE = 0.5
# How long a stopped run's report is waited for before its runner is
# taken for lost.
REPORT_WAIT = 3.0
# A run's timeout is the CPU time it may use; the clock stops it only at
# this many times the timeout, for a program that waits (sleeps, say)
# rather than works, so that a busy machine never stops a right one.
WALL_FACTOR = 4
# How long the output of a run whose standard input is held open must
# have stood still before its runner is asked whether it waits for input.
PROBE_QUIET = 0.02

# Ways to spoil standard output, for checking that a program reports a
# loss: a full device, a closed descriptor, and a pipe nobody reads, with
# SIGPIPE as it is or ignored.
BROKEN_OUTPUTS = ("full", "closed", "pipe", "pipe-ignored")

# The users that runs get in the sandbox when the grader is root: one for
# each run going on at once, none of them any other program's nor any
# other grader's.  A grader leases blocks of USERS of them, from FIRST_UID
# on, by a lock on a file of LEASES that every grader on the machine sees
# (whatever its process id, which graders in pid namespaces of their own
# share), and gives each runner some while it lives; a block that holds
# ids root has given a user to map (SUBORDINATE) is left to that user.
FIRST_UID = 1000000
USERS = 4096
LEASES = "/run/fixed-arrays-grader"
# Where the grader is not root, its runs get users of their own from the
# ids root has given its user in these files (NAME_OR_UID:FIRST:COUNT),
# mapped by newuidmap and newgidmap into one user namespace of the
# grader's, at 1 and up (0 there is the grader's own user); fewer ids
# than SUBORDINATE_LEAST are not used.
SUBORDINATE = ("/etc/subuid", "/etc/subgid")
SUBORDINATE_LEAST = 256
# The variables a run in the sandbox may get from the grader; every other
# one of the grader's stays out.
PASSED_ON = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
# What the sandbox shows of /etc: what the dynamic loader reads, and the
# links that name the system's chosen tools.
ETC = ("ld.so.cache", "ld.so.conf", "ld.so.conf.d", "alternatives")
TOP_LINKS = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")
BOX = "/box"


@dataclass(frozen=True)
class Limit:
    """One limit of a run.

    What grader/check offers: its name (in Limits, in what the runner is
    asked and in the runner's measure of it), its option, its default in
    the option's unit (0: none of its own) and the bytes or seconds of
    that unit, the option's kind of number, its metavar and its help, and
    how the isolation line names it ({n} the option's value), or "" when
    it does not.

    How it holds: `rlimit` is the resource that the start program sets
    for each of the run's processes, the hard limit `room` above the soft
    one, and `signal` the signal the kernel ends a process with there,
    which is this limit's verdict.  The runner measures the run as a
    whole against it by its `past_<name>`, and `timeout` says that the
    limit is the run's timeout (in whole seconds) where it has no value
    of its own.

    What the report says: the verdict's words ({n} the limit, {size} it
    in MiB, {seconds} in seconds)."""

    name: str
    option: str
    default: float
    unit: int
    words: str
    kind: type = int
    metavar: str = "N"
    help: str = ""
    shown: str = ""
    rlimit: str = ""
    room: int = 0
    signal: str = ""
    timeout: bool = False

    @property
    def dest(self):
        """The option's attribute in argparse's namespace."""
        return self.option.lstrip("-").replace("-", "_")

    def told(self):
        """What the runner is told of it."""
        return {"name": self.name, "words": self.words,
                "rlimit": self.rlimit, "room": self.room,
                "signal": self.signal}


# Every limit a run has, in one place: the options, the help, the
# isolation line, Limits, the runner's verdicts and the start program's
# limits come from here.  Adding one touches this table, its measure in
# runner.py, its test in tests/grader_limits.py and grader/README.md.
# Each holds for the run as a whole: with cgroups, memory (shared memory
# and the kernel's own included), processes and CPU time are the
# cgroup's, capped or counted by the kernel; without, the runner adds up
# those of every process of the run, those it left behind included, and
# memfd_create is refused.  Open files are added up over the run's
# processes, the folder is counted whole when the run ends, and each file
# is capped by RLIMIT_FSIZE.  The options, and so grader/check's help,
# come in this order, and a run that goes past two gets the first one's
# verdict.
LIMITS = (
    Limit("memory", "--memory", 256, MIB, "ran out of its {size} of memory",
          metavar="MIB",
          help="memory one run may hold (default %(default)d MiB)",
          shown="{n} MiB of memory"),
    # RLIMIT_NPROC counts all the processes of the run's user: it is set
    # only where no cgroup counts the run's.
    Limit("processes", "--processes", 64, 1,
          "tried to start more than {n} processes",
          help="processes one run may have at once (default %(default)d)",
          shown="{n} processes", rlimit="RLIMIT_NPROC"),
    Limit("disk", "--disk", 16, MIB, "wrote more than {size}",
          metavar="MIB",
          help="what one run may write into a file, its folder, /tmp or "
               "/dev/shm (default %(default)d MiB)",
          shown="{n} MiB of files", rlimit="RLIMIT_FSIZE", signal="SIGXFSZ"),
    # The hard limit a second above the soft one: SIGXCPU, which a
    # program may catch, then SIGKILL.
    Limit("cpu", "--cpu-time", 0, 1,
          "used more than {seconds:g} s of CPU time", kind=float,
          metavar="SECONDS",
          help="CPU time one run may take (default: the timeout)",
          rlimit="RLIMIT_CPU", room=1, signal="SIGXCPU", timeout=True),
    Limit("files", "--open-files", 64, 1,
          "tried to open more than {n} files at once",
          help="files one run may have open (default %(default)d)",
          rlimit="RLIMIT_NOFILE"),
)
# Where /tmp or /dev/shm of the sandbox, which the runs share, is full:
# the disk limit's other verdict.
PLACE_WORDS = "filled {place} ({size})"


def limits_of(options):
    """The Limits that grader/check's options (argparse's namespace) give
    each run."""
    return Limits(**{limit.name: (getattr(options, limit.dest) or 0)
                     * limit.unit for limit in LIMITS})


def limits_shown(options):
    """The limits as the isolation line names them."""
    return ", ".join(limit.shown.format(n=getattr(options, limit.dest))
                     for limit in LIMITS if limit.shown)


def runner_limits():
    """What the runner is told of the limits, in the table's order."""
    return {"limits": [limit.told() for limit in LIMITS],
            "place": PLACE_WORDS}


def _ask(self, timeout):
    """The limits the runner is asked to hold a run of `timeout` seconds
    to: a limit that takes the timeout gets it where it has no value."""
    asked = {}
    for limit in LIMITS:
        value = getattr(self, limit.name)
        if limit.timeout and not value:
            value = float(timeout)
        asked[limit.name] = value
    return asked


Limits = make_dataclass(
    "Limits", [(limit.name, limit.kind,
                field(default=limit.kind(limit.default * limit.unit)))
               for limit in LIMITS],
    namespace={"ask": _ask, "__module__": __name__,
               "__doc__": "What one run may take: a field for each limit, "
                          "its default the table's."})


# What a compiler may take.
COMPILER_LIMITS = Limits(memory=1024 * MIB, processes=64, disk=64 * MIB,
                         files=256, cpu=60)


@dataclass
class Outcome:
    """How one run ended and what it printed."""

    out: bytes = b""
    err: bytes = b""
    # The exit status, or -N for a program ended by signal N; None when
    # the run was stopped or never started.
    status: object = None
    timed_out: bool = False
    # "standard output" or "standard error" when that stream passed the cap.
    too_large: str = ""
    # Why the program could not be started, when it was not.
    not_started: str = ""
    not_started_errno: int = 0
    # The run was stopped before the program ended: time was up, an output
    # passed the cap, or enough output had come.
    stopped: bool = False
    # The limit the run went past, in words ("ran out of its 256 MiB of
    # memory"), when it was stopped for that.
    limit: str = ""
    # How much standard output had come when each line of `typed` was
    # written (see run).
    typed_at: list = field(default_factory=list)
    # With standard input held open: the run was ended because the
    # program waited for input, short of the output awaited; and whether
    # its runner could tell when it waits at all.
    waiting: bool = False
    watched: bool = False
    # Seconds of CPU time the run used, as its runner counted them, and
    # the name of the limit it went past (beside `limit`, its words).
    cpu: float = 0.0
    past: str = ""


class Runner:
    """A runner process and the socket it is asked through.  A runner that
    has died (a program can kill it) is started again for the next run."""

    def __init__(self, prefix=(), settings=None, boxed=False, python=None,
                 users=None, fds=()):
        self.prefix = list(prefix)
        # Where the settings' users came from, and what the sandbox is
        # handed open (its user namespace).
        self.users = users
        self.fds = list(fds)
        self.settings = dict(settings or {})
        self.boxed = boxed
        self.python = python or sys.executable
        self.lock = threading.Lock()
        self.proc = None
        self.sock = None
        self.log = None
        self.ids = 0
        self.closed = False
        self.base = None
        # What the runner before this one failed of, and the last run it
        # was asked for: a run whose report is lost may have been one of
        # its.
        self.failed = ""
        self.since = 0
        self.groups = []

    def _start(self):
        parent, child = socket.socketpair(socket.AF_UNIX,
                                          socket.SOCK_SEQPACKET)
        settings = dict(self.settings, socket=child.fileno(),
                        **runner_limits())
        if not self.boxed:
            # The runs' folders go in one of the runner's own, removed
            # here even when the runner has been killed.
            self.base = tempfile.mkdtemp(prefix="grader-runs-",
                                         dir=runs_place())
            settings["base"] = self.base
        self.failed, self.since = self._error(), self.ids
        # The runner's cgroups, below the grader's: given to it open, so
        # that the sandbox need show none of them.
        self.groups = runner_cgroups()
        opened = []
        try:
            for kind, path in self.groups:
                opened.append((kind, os.open(path, os.O_RDONLY
                                             | os.O_DIRECTORY)))
        except OSError:
            for _, fd in opened:
                os.close(fd)
            remove_runner_cgroups(self.groups)
            self.groups, opened = [], []
        settings["cgroups"] = [[kind, fd] for kind, fd in opened]
        settings["flags"] = self.settings.get("flags", "") + (
            "" if opened else "m")
        self.log = tempfile.TemporaryFile()
        try:
            # Counted as a runner before sweep() can see it.
            with _spawn_lock:
                self.proc = subprocess.Popen(
                    self.prefix + [self.python, "-I", "-S", "-c",
                                   runner_source(), json.dumps(settings)],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=self.log,
                    pass_fds=[child.fileno()] + [fd for _, fd in opened]
                    + self.fds,
                    start_new_session=True,
                    # The sandbox starts from nothing of the grader's.
                    env={} if self.boxed else None)
                with _live_lock:
                    _runners.add(self.proc.pid)
        finally:
            child.close()
            for _, fd in opened:
                os.close(fd)
        self.sock = parent

    def why_not(self):
        """What the runner (or bwrap) said when it ended, if it did."""
        if self.log is None:
            return ""
        self.log.seek(0)
        return self.log.read(4000).decode("utf-8", "replace").strip()

    def _error(self):
        """The last line of the Python error the runner ended with, or ""
        when it has not failed of itself."""
        if self.log is None:
            return ""
        size = self.log.seek(0, os.SEEK_END)
        self.log.seek(max(0, size - 4000))
        said = self.log.read().decode("utf-8", "replace")
        if "Traceback (most recent call last)" not in said:
            return ""
        lines = [line.strip() for line in said.splitlines() if line.strip()]
        # SIGINT, which a program may send it, ends it with an error too.
        if not lines or lines[-1] == "KeyboardInterrupt":
            return ""
        return lines[-1]

    def lost(self, number):
        """Why the report of run `number` was lost, when its runner failed
        of itself: "" when it did not, as when a program killed it."""
        with self.lock:
            if number > self.since:
                return self._error()
            return self.failed

    def send(self, ask, fds):
        """Sends a request; returns its id, or None when no runner could
        take it."""
        with self.lock:
            if self.closed:
                return None
            for _ in range(2):
                if self.proc is None or self.proc.poll() is not None:
                    self._end()
                    self._start()
                self.ids += 1
                ask = dict(ask, id=self.ids)
                try:
                    socket.send_fds(self.sock, [json.dumps(ask).encode()],
                                    fds)
                    return self.ids
                except OSError:
                    self._end()
            return None

    def ask_reading(self, number):
        """Asks whether run `number` waits for input; the answer comes on
        its report pipe.  False where it could not be asked."""
        with self.lock:
            if self.sock is None:
                return False
            try:
                self.sock.send(json.dumps({"op": "reading",
                                           "id": number}).encode())
                return True
            except OSError:
                return False

    def kill(self, number):
        with self.lock:
            if self.sock is None:
                return
            try:
                self.sock.send(json.dumps({"op": "kill",
                                           "id": number}).encode())
            except OSError:
                pass

    def _end(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        if self.proc is not None:
            try:
                self.proc.wait(timeout=2)
            except subprocess.TimeoutExpired:
                _kill_group(self.proc.pid)
                self.proc.kill()
                self.proc.wait()
            with _live_lock:
                _runners.discard(self.proc.pid)
            self.proc = None
        if self.base is not None:
            sweep()
            remove(self.base)
            self.base = None
        if self.groups:
            remove_runner_cgroups(self.groups)
            self.groups = []

    def close(self):
        """Ends the runner: it stops what still runs, and goes."""
        with self.lock:
            self.closed = True
            self._end()
            if self.log is not None:
                self.log.close()
                self.log = None
            if self.settings.get("uid") is not None:
                self.users.give_back(self.settings["uid"])
                self.settings.pop("uid")


class Runners:
    """Runners that share a program's runs, each run going to the next in
    turn: a runner starts one program at a time, and starting one costs
    more than the runner's other work, so two keep two cores busy."""

    def __init__(self, runners):
        self.runners = list(runners)
        self.boxed = self.runners[0].boxed
        self.turn = 0
        self.lock = threading.Lock()

    def pick(self):
        with self.lock:
            self.turn = (self.turn + 1) % len(self.runners)
            return self.runners[self.turn]

    def close(self):
        for runner in self.runners:
            runner.close()


# The room a file system in memory needs to hold the plain runners'
# folders: every run going on may fill its disk limit.
MEMORY_ROOM = 1 << 30


def runs_place():
    """Where the plain runners' folders go: /dev/shm, a file system in
    memory, where it has room, since a runner makes and removes a folder
    for every run and on a disk that costs milliseconds each time (more
    where each removal trims the disk).  A TMPDIR that is set is kept;
    None is tempfile's own choice."""
    if os.environ.get("TMPDIR"):
        return None
    place = "/dev/shm"
    try:
        info = os.statvfs(place)
    except OSError:
        return None
    if info.f_bavail * info.f_frsize < MEMORY_ROOM or \
            not os.access(place, os.W_OK | os.X_OK):
        return None
    return place


# How many runners share the runs of one program.
RUNNERS = 2

_source = []


def runner_source():
    if not _source:
        with open(runner_code.__file__.replace(".pyc", ".py")) as f:
            _source.append(f.read())
    return _source[0]


class Sandbox:
    """How this machine makes a sandbox with bwrap: one for each program
    checked, holding a runner."""

    def __init__(self, bwrap, python, userns=None):
        self.bwrap = bwrap
        self.python = python
        self.root = os.geteuid() == 0
        # Not root: the user namespace, open, whose subordinate ids the
        # runs get, or None where they all are this user.
        self.userns = userns
        # Whether each run gets a user of its own.
        self.own_users = self.root or userns is not None

    @staticmethod
    def find():
        """(the sandbox of this machine, None) or (None, why it cannot be
        made here, in words)."""
        bwrap = shutil.which("bwrap")
        if not bwrap:
            return None, ("bubblewrap (bwrap) is not installed (Debian or "
                          "Ubuntu: apt-get install bubblewrap)")
        python = "/usr/bin/python3"
        if not os.access(python, os.X_OK):
            python = sys.executable
        if os.geteuid() != 0:
            userns = subordinate_userns()
            if userns is not None:
                # Where bwrap cannot use it, the runs share this user.
                box = Sandbox(bwrap, python, userns)
                if box._works()[0]:
                    return box, None
        return Sandbox(bwrap, python)._works()

    def _works(self):
        """(this sandbox, None) where a run works in it; else (None, why
        not, in words)."""
        runner = self.runner()
        try:
            outcome = run(["true"], runner=runner, timeout=10)
            if outcome.status != 0 and runner.proc is not None:
                try:
                    runner.proc.wait(timeout=2)
                except subprocess.TimeoutExpired:
                    pass
            said = runner.why_not()
        finally:
            runner.close()
        if outcome.status == 0:
            return self, None
        said = said or outcome.not_started or outcome.limit
        return None, "bwrap cannot make the sandbox here: %s" % (
            said or describe_status(outcome.status))

    @staticmethod
    def _above(path, made):
        words, chain = [], []
        above = os.path.dirname(path)
        while above not in made:
            chain.append(above)
            made.add(above)
            above = os.path.dirname(above)
        for folder in reversed(chain):
            words += ["--perms", "0755", "--dir", folder]
        return words

    def runners(self, shown=(), limits=None, slots=16):
        """RUNNERS runners, each in a sandbox of its own as runner() makes
        it, sharing `slots` runs at once; each is started at its first
        run.  Each has users for all `slots` runs, since the runs need
        not come to them evenly, and no two runs going on at once may
        share a user."""
        return Runners(self.runner(shown, limits=limits, slots=slots)
                       for _ in range(RUNNERS))

    def runner(self, shown=(), writable=(), limits=None, slots=16):
        """A runner in a sandbox of its own that shows the files `shown`
        read-only and the folders `writable`, each at its own path (or a
        (path, where) pair shows a path at another place)."""
        limits = limits or Limits()
        size = limits.disk
        # The runner is the sandbox's process 1, which nothing in it can
        # trace or open, as it makes itself undumpable.
        words = [self.bwrap, "--die-with-parent", "--new-session",
                 "--unshare-pid", "--as-pid-1", "--unshare-ipc",
                 "--unshare-uts", "--unshare-net", "--unshare-cgroup-try"]
        if self.userns is not None:
            # The runner is the grader's user there, whose capabilities
            # hold in that namespace only.
            words += ["--userns", str(self.userns), "--uid", "0",
                      "--gid", "0"]
        if self.own_users:
            # The runner keeps what it needs to give each run a user and
            # an IPC namespace of its own, to join it to its cgroups, to
            # see which call a run waits in (/proc/PID/syscall) and to
            # clean up after it; the runs keep nothing.
            words += ["--cap-drop", "ALL"]
            for cap in ("SETUID", "SETGID", "CHOWN", "DAC_OVERRIDE",
                        "FOWNER", "KILL", "SYS_ADMIN", "SYS_PTRACE"):
                words += ["--cap-add", "CAP_" + cap]
        else:
            # Capabilities in the sandbox's user namespace only, which
            # the start program drops for each run.
            words += ["--unshare-user", "--disable-userns",
                      "--cap-add", "CAP_SYS_ADMIN"]
        words += ["--ro-bind", "/usr", "/usr"]
        for name in TOP_LINKS:
            path = "/" + name
            if os.path.islink(path):
                words += ["--symlink", os.readlink(path), path]
            elif os.path.isdir(path):
                words += ["--ro-bind", path, path]
        for name in ETC:
            words += ["--ro-bind-try", "/etc/" + name, "/etc/" + name]
        if not self.python.startswith("/usr/"):
            words += ["--ro-bind", sys.base_prefix, sys.base_prefix]
        words += ["--dev", "/dev", "--proc", "/proc"]
        for place, room, perms in (("/tmp", size, "1777"),
                                   ("/dev/shm", size, "1777"),
                                   (BOX, size * (slots + 1), "0755")):
            words += ["--perms", perms, "--size", str(room), "--tmpfs",
                      place]
        made = {"/", "/tmp"}
        binds = [(p if isinstance(p, tuple) else (p, p)) + ("--ro-bind",)
                 for p in shown] + [(p, p, "--bind") for p in writable]
        for source, path, how in binds:
            # The folders above each path are made open to every user, so
            # that a run of a user of its own reaches it.
            words += self._above(path, made) + [how, source, path]
            made.add(path)
        words += ["--clearenv", "--setenv", "PATH", "/usr/bin:/bin",
                  "--setenv", "LANG", "C", "--setenv", "HOME", BOX,
                  "--chdir", BOX, "--"]
        settings = {"base": BOX, "boxed": True,
                    "flags": "i" if self.own_users else "ik"}
        # Where it cannot be built, run() says so for every run.
        start = start_program()
        if start is not None:
            at = words.index("--clearenv")
            words[at:at] = self._above(start, made) + ["--ro-bind", start,
                                                       start]
            settings["start"] = start
        pool = None
        if self.own_users:
            # Users that no run going on has, in this grader or another:
            # the process limit counts all the processes of a user.
            pool = users if self.root else subordinate_users()
            settings["uid"] = pool.take(slots)
        else:
            settings["nproc_extra"] = slots + 2
        keep = [self.userns] if self.userns is not None else []
        return Runner(words, settings, boxed=True, python=self.python,
                      users=pool, fds=keep)


class Users:
    """The users a grader gives its runs: `blocks` blocks of `size` from
    `first` on, each leased by a lock on a file of `folder` that every
    grader leasing them sees, held while the grader lives (the kernel
    lets it go when the grader ends, however it ends), and handed out to
    runners `slots` at a time, each taken back when its runner has ended
    with all its runs."""

    def __init__(self, first, size, blocks, folder, name, taken=None):
        self.first, self.size, self.blocks = first, size, blocks
        self.folder, self.name = folder, name
        # The ranges (first, count) that are others' and are never given.
        self.taken = taken or (lambda: [])
        self.lock = threading.Lock()
        self.leases = []
        self.free = []
        self.given = {}

    def _lease(self):
        folder = self.folder()
        taken = self.taken()
        for number in range(self.blocks):
            start = self.first + number * self.size
            if any(start < first + count and first < start + self.size
                   for first, count in taken):
                continue
            fd = os.open(os.path.join(folder, "%s-%d" % (self.name, number)),
                         os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                os.close(fd)
                continue
            self.leases.append(fd)
            return self.first + number * self.size
        raise OSError(errno.EUSERS, "every block of users is leased")

    def take(self, count):
        if count > self.size:
            raise OSError(errno.EUSERS, "more runs at once than users")
        with self.lock:
            for at, (first, size) in enumerate(self.free):
                if size >= count:
                    self.free[at] = (first + count, size - count)
                    break
            else:
                first = self._lease()
                self.free.append((first + count, self.size - count))
            self.given[first] = count
            return first

    def give_back(self, first):
        """Takes back the users of a runner that has ended."""
        with self.lock:
            count = self.given.pop(first, 0)
            if count:
                self.free.insert(0, (first, count))


def leases_folder():
    """LEASES, which every grader as root sees; else this user's cache."""
    try:
        os.makedirs(LEASES, mode=0o700, exist_ok=True)
        return LEASES
    except OSError:
        return cache_folder()


def id_ranges(path):
    """The ranges of ids a file of SUBORDINATE gives, as (user, first,
    count); [] where it cannot be read."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except (OSError, UnicodeDecodeError):
        return []
    found = []
    for line in lines:
        fields = line.strip().split(":")
        if len(fields) == 3 and fields[1].isdigit() and fields[2].isdigit():
            found.append((fields[0], int(fields[1]), int(fields[2])))
    return found


def given_ids():
    """Every range of ids root has given a user to map: a user's runs may
    have them, so a grader as root leaves them out."""
    return [(first, count) for path in SUBORDINATE
            for _, first, count in id_ranges(path)]


users = Users(FIRST_UID, USERS, (0xfffffffe - FIRST_UID) // USERS,
              leases_folder, "users", given_ids)
_subordinate = []
_subordinate_lock = threading.Lock()


def subordinate_ids():
    """(first uid, first gid, count) of the ids root has given this user
    to map, where newuidmap and newgidmap can map them; else None."""
    if not (shutil.which("newuidmap") and shutil.which("newgidmap")):
        return None
    me = os.getuid()
    names = {str(me)}
    try:
        names.add(pwd.getpwuid(me).pw_name)
    except KeyError:
        pass
    firsts = []
    for path in SUBORDINATE:
        mine = [(count, first) for name, first, count in id_ranges(path)
                if name in names]
        if not mine:
            return None
        count, first = max(mine)
        firsts.append((first, count))
    count = min(firsts[0][1], firsts[1][1])
    if count < SUBORDINATE_LEAST:
        return None
    return firsts[0][0], firsts[1][0], count


# Made in a process of its own, which then ends: the namespace lives on
# while the grader holds it open.
HOLD_USERNS = (
    "import ctypes, os\n"
    "if ctypes.CDLL(None, use_errno=True).unshare(0x10000000) == 0:\n"
    "    os.write(1, b'u')\n"
    "os.read(0, 1)\n")


def subordinate_userns():
    """This grader's user namespace, open, in which 0 is its user and 1
    and up its subordinate ids, made at the first call; None where it
    cannot be made."""
    with _subordinate_lock:
        if not _subordinate:
            _subordinate.append(_make_userns())
        return _subordinate[0][0]


def subordinate_users():
    """The users of subordinate_userns(), by block."""
    with _subordinate_lock:
        return _subordinate[0][1]


def _make_userns():
    ids = subordinate_ids()
    if ids is None:
        return None, None
    uid_first, gid_first, count = ids
    try:
        with _spawn_lock:
            holder = subprocess.Popen(
                [sys.executable, "-I", "-S", "-c", HOLD_USERNS],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, env={})
            _own.add(holder.pid)
    except OSError:
        return None, None
    fd = None
    try:
        if holder.stdout.read(1) == b"u":
            pid = str(holder.pid)
            mapped = all(command(
                [tool, pid, "0", str(own), "1", "1", str(first),
                 str(count)], 10, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0
                for tool, own, first in (
                    ("newuidmap", os.getuid(), uid_first),
                    ("newgidmap", os.getgid(), gid_first)))
            if mapped:
                fd = os.open("/proc/%s/ns/user" % pid,
                             os.O_RDONLY | os.O_CLOEXEC)
    except (OSError, subprocess.TimeoutExpired):
        fd = None
    finally:
        holder.stdin.close()
        holder.stdout.close()
        holder.wait()
        with _spawn_lock:
            _own.discard(holder.pid)
    if fd is None:
        return None, None
    size = min(USERS, count)
    return fd, Users(1, size, count // size, cache_folder, "subusers")


# The grader's own cgroups, one for each controller (v1) or one (v2),
# made at the first run that needs them; None until looked for, then a
# list of (kind, path), empty where none can be made.
_cgroups = []
_cgroups_lock = threading.Lock()
_runner_groups = iter(range(1 << 62))
# The controllers a run's cgroup needs, each a kind of folder for the
# runner (as cgroup v1 mounts them apart).
CONTROLLERS = ("memory", "pids", "cpuacct")


def _own_cgroups():
    """Where this process's cgroups are: (kind, path) for cgroup v1's
    memory, pids and cpuacct, or for v2's one, where all three hold and
    the grader may make cgroups below; else []."""
    try:
        with open("/proc/self/cgroup") as f:
            lines = f.read().splitlines()
        with open("/proc/self/mountinfo") as f:
            mounts = f.read().splitlines()
    except OSError:
        return []
    own = {}
    for line in lines:
        number, names, path = line.split(":", 2)
        for name in names.split(",") if names else ["v2"]:
            own[name] = path
    places = {}
    for line in mounts:
        before, _, after = line.partition(" - ")
        fields, kinds = before.split(), after.split()
        if len(fields) < 5 or len(kinds) < 3:
            continue
        root, point = fields[3], fields[4]
        if kinds[0] == "cgroup2":
            places.setdefault("v2", (root, point))
        elif kinds[0] == "cgroup":
            for option in kinds[2].split(","):
                if option in CONTROLLERS:
                    places.setdefault(option, (root, point))

    def path_of(kind, name):
        if name not in own or kind not in places:
            return None
        root, point = places[kind]
        inside = own[name]
        if root != "/" and (inside + "/").startswith(root + "/"):
            inside = inside[len(root):]
        return point + inside.rstrip("/")

    found = [(kind, path_of(kind, kind)) for kind in CONTROLLERS]
    if all(path and os.access(path, os.W_OK) for _, path in found):
        return found
    if any(name in places for name in CONTROLLERS):
        return []
    path = path_of("v2", "v2")
    if not path or not os.access(path, os.W_OK):
        return []
    if HANDED_ON <= set(_words(path, "cgroup.subtree_control")):
        return [("v2", path)]
    # A cgroup that holds processes hands on no controller: where the
    # grader's are the only ones it holds, they are moved down first.
    if (HANDED_ON <= set(_words(path, "cgroup.controllers"))
            and all(os.access(os.path.join(path, name), os.W_OK)
                    for name in ("cgroup.subtree_control", "cgroup.procs"))
            and _only_mine(path)):
        return [("v2", path)]
    return []


# The controllers a cgroup v2 must hand on to the runs' cgroups.
HANDED_ON = {"memory", "pids", "cpu"}
# Where the grader's own cgroup v2 handed on no controllers: (that cgroup,
# the leaf of the grader's its processes were moved to, the controllers
# it handed on), until they are moved back and taken back at its end.
_moved = []


def _words(path, name):
    try:
        with open(os.path.join(path, name)) as f:
            return f.read().split()
    except OSError:
        return []


def _only_mine(path):
    """Whether the cgroup `path` holds only this process and those it
    started."""
    me = os.getpid()
    for word in _words(path, "cgroup.procs"):
        pid = int(word)
        while pid not in (me, 0, 1):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    pid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                return False
        if pid != me:
            return False
    return True


def _move(source, target):
    """Moves the processes of cgroup `source` to cgroup `target`."""
    for word in _words(source, "cgroup.procs"):
        try:
            with open(os.path.join(target, "cgroup.procs"), "w") as f:
                f.write(word)
        except ProcessLookupError:
            pass


def _control(path, sign, names=HANDED_ON):
    if names:
        with open(os.path.join(path, "cgroup.subtree_control"), "w") as f:
            f.write(" ".join(sign + name for name in sorted(names)))


def _make_v2_below_mine(own, name):
    """Makes the grader's cgroup `name` below its own cgroup v2, which
    holds only its processes and hands on no controller: they are moved
    to a leaf below the one made, and the controllers handed on."""
    path = os.path.join(own, name)
    leaf = os.path.join(path, "grader")
    added = HANDED_ON - set(_words(own, "cgroup.subtree_control"))
    os.mkdir(path, 0o755)
    try:
        os.mkdir(leaf, 0o755)
        _moved.append((own, leaf, set()))
        _move(own, leaf)
        _control(own, "+", added)
        _moved[-1] = (own, leaf, added)
        _control(path, "+")
    except OSError:
        if _moved:
            _give_back_mine(path)
        else:
            os.rmdir(path)
        raise
    return path


def _give_back_mine(path):
    """Undoes _make_v2_below_mine: the cgroups below `path` but the
    leaf go, the controllers are taken back, the processes moved back to
    the grader's own cgroup, and the leaf and `path` removed."""
    own, leaf, added = _moved.pop()
    try:
        for entry in os.scandir(path):
            if entry.is_dir(follow_symlinks=False) and entry.path != leaf:
                _remove_cgroup(entry.path)
    except OSError:
        pass
    for place, names in ((path, HANDED_ON), (own, added)):
        try:
            _control(place, "-", names)
        except OSError:
            pass
    try:
        _move(leaf, own)
    except OSError:
        pass
    for place in (leaf, path):
        try:
            os.rmdir(place)
        except OSError:
            pass


def grader_cgroups():
    """The grader's own cgroups, made at the first call: [] where the
    machine lets it make none."""
    with _cgroups_lock:
        if _cgroups:
            return _cgroups[0]
        made = []
        name = "fixed-arrays-grader-%d-%s" % (os.getpid(),
                                              os.urandom(4).hex())
        owned = _own_cgroups()
        _sweep_cgroups(owned)
        # Held while this grader lives, so that a later grader can tell
        # its cgroups from those of one that was killed (SIGKILL leaves
        # them behind) and remove only those.
        lease = _hold("cgroups-" + name)
        if lease is not None:
            _cgroup_leases.append(lease)
        try:
            for kind, own in owned:
                if kind == "v2" and not HANDED_ON <= set(
                        _words(own, "cgroup.subtree_control")):
                    made.append((kind, _make_v2_below_mine(own, name)))
                else:
                    made.append((kind, _make_cgroup(kind, own, name)))
        except OSError:
            for _, path in made:
                _remove_grader_cgroup(path)
            made = []
        _cgroups.append(made)
        return made


_cgroup_leases = []


def _hold(name):
    """An open file of LEASES by that name, locked; None where there is
    none to be had."""
    try:
        os.makedirs(LEASES, mode=0o700, exist_ok=True)
        fd = os.open(os.path.join(LEASES, name),
                     os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    except OSError:
        return None
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return None
    return fd


def _sweep_cgroups(owned):
    """Removes the cgroups of graders that were killed: those whose lease
    is there and no longer held.  A cgroup without a lease is left as it
    is: it may be a running grader's that could not take one."""
    found = {}
    for _, own in owned:
        try:
            for entry in os.scandir(own):
                if entry.name.startswith("fixed-arrays-grader-"):
                    found.setdefault(entry.name, []).append(entry.path)
        except OSError:
            continue
    for name, paths in sorted(found.items()):
        lease = os.path.join(LEASES, "cgroups-" + name)
        if not os.path.exists(lease):
            continue
        fd = _hold("cgroups-" + name)
        if fd is None:
            continue
        try:
            for path in paths:
                _remove_cgroup(path)
            if not any(os.path.exists(path) for path in paths):
                os.unlink(lease)
        except OSError:
            pass
        finally:
            os.close(fd)


def accounting():
    """How the runs' limits are held here, in words for the report:
    with cgroups, or by the runner's count."""
    if grader_cgroups():
        return "for each run as a whole, by its cgroup"
    return "for each run as a whole, added up by the grader (no cgroups)"


def runner_cgroups():
    """A runner's cgroups, below the grader's ([] where there are none)."""
    made = []
    number = next(_runner_groups)
    try:
        for kind, path in grader_cgroups():
            made.append((kind, _make_cgroup(kind, path,
                                            "runner-%d" % number)))
    except OSError:
        remove_runner_cgroups(made)
        return []
    return made


def _make_cgroup(kind, parent, name):
    """Makes cgroup `name` below `parent`; on v2 its controllers are handed
    on to the cgroups to be made below it.  Raises OSError."""
    path = os.path.join(parent, name)
    os.mkdir(path, 0o755)
    if kind == "v2":
        try:
            _control(path, "+")
        except OSError:
            os.rmdir(path)
            raise
    return path


def _remove_cgroup(path, wait=2.0):
    """Removes a cgroup of the grader's and those below it, killing what
    they still hold; waits a little for processes on their way out."""
    deadline = time.monotonic() + wait
    while True:
        try:
            below = [entry.path for entry in os.scandir(path)
                     if entry.is_dir(follow_symlinks=False)]
        except FileNotFoundError:
            return
        except OSError:
            below = []
        for folder in below:
            _remove_cgroup(folder, max(0.0, deadline - time.monotonic()))
        try:
            with open(os.path.join(path, "cgroup.procs")) as f:
                pids = [int(word) for word in f.read().split()]
        except (OSError, ValueError):
            pids = []
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            os.rmdir(path)
            return
        except FileNotFoundError:
            return
        except OSError:
            if time.monotonic() > deadline:
                return
            time.sleep(0.01)


def _remove_grader_cgroup(path):
    """Removes one of the grader's own cgroups, giving back first what was
    moved below it."""
    if _moved:
        _give_back_mine(path)
    else:
        _remove_cgroup(path)


def remove_runner_cgroups(groups):
    for _, path in groups:
        _remove_cgroup(path)


def remove_cgroups():
    """Removes the grader's cgroups: when it ends or is stopped."""
    with _cgroups_lock:
        made = _cgroups[0] if _cgroups else []
        for _, path in made:
            _remove_grader_cgroup(path)
        if made and _cgroup_leases:
            try:
                os.unlink(os.path.join(LEASES, "cgroups-"
                                       + os.path.basename(made[0][1])))
            except OSError:
                pass
        _cgroups[:] = [[]] if made else []


_plain = []
_plain_lock = threading.Lock()
_start = []
_start_lock = threading.Lock()


def start_program():
    """The start program (start.c) built for this machine, which starts
    every run, or None where it cannot be built (start_problem says why);
    built once for each version of its source and user, in
    ~/.cache/fixed-arrays-grader/."""
    return _started()[0]


def start_problem():
    """Why the start program cannot be built here, in words, or ""."""
    return _started()[1]


def _started():
    with _start_lock:
        if not _start:
            _start.append(_build_start())
        return _start[0]


_cache = []
_cache_lock = threading.Lock()


def cache_folder():
    """The folder where programs the grader builds for itself are kept
    between its runs (~/.cache/fixed-arrays-grader/).  Where that cannot
    be made, a folder of this user's in the temporary folder is, used
    again only when it is one that nobody else can have made or written;
    and where even that cannot be had, one folder for this run, removed
    at its end.  Chosen once a run."""
    with _cache_lock:
        if not _cache:
            _cache.append(_choose_cache())
        return _cache[0]


def _choose_cache():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(
        os.path.expanduser("~"), ".cache")
    cache = os.path.join(cache, "fixed-arrays-grader")
    try:
        os.makedirs(cache, mode=0o755, exist_ok=True)
        # One of another user's (a cache folder named in an environment
        # handed down from root, say) is not written into, nor trusted.
        if trusted(cache):
            return cache
    except OSError:
        pass
    # Where the runs in the sandbox get users of their own, they must
    # reach the programs in it; elsewhere the runs are this user.
    mode = 0o755 if os.geteuid() == 0 or subordinate_ids() else 0o700
    shared = os.path.join(tempfile.gettempdir(),
                          "fixed-arrays-grader-%d" % os.getuid())
    try:
        os.mkdir(shared, mode)
        os.chmod(shared, mode)
    except OSError:
        pass
    if trusted(shared):
        return shared
    cache = tempfile.mkdtemp(prefix="grader-cache-")
    os.chmod(cache, mode)
    track(cache)
    _run_cache.append(cache)
    return cache


# A cache made for this run only, removed at its end: after the runners
# that use it, whose ending is registered after this.
_run_cache = []


def drop_run_cache():
    for cache in _run_cache:
        remove(cache)
        untrack(cache)
    _run_cache.clear()


atexit.register(drop_run_cache)


def trusted(folder):
    """Whether a kept folder can be trusted to hold a program the grader
    runs: only one of this user's, that nobody else can write."""
    try:
        info = os.lstat(folder)
    except OSError:
        return False
    return (info.st_uid == os.getuid() and (info.st_mode & 0o7022) == 0
            and stat.S_ISDIR(info.st_mode))


# What the grader builds for itself (the start program, the driver's
# object, the catalogue's programs) is kept in the cache, each in an entry
# of its own: a folder named after all that went into it, holding its
# files and STAMP, which records each file's mode, size and sha256 and
# is written last.  An entry is made in a folder of the cache's own
# (.NAME.new-...) and renamed into place whole, under a lock on .NAME.lock
# that every grader of this cache takes, so that only one of them builds
# it and none is left with a copy of its own; an entry whose files do not
# match its stamp is never used, but made again under the lock.
STAMP = "stamp.json"
_entries = {}
_entries_lock = threading.Lock()


def cached(name, make, wanted):
    """The entry `name` of the cache, holding the files `wanted`: found
    there whole, or made by make(folder), which fills an empty folder and
    returns "" or, where it could not, why.  Asked once a run, whatever
    the threads: (the entry's folder, "") or (None, why not).  Where the
    cache cannot take the entry (something of another's holds its
    name), the folder it was made in serves this run, and is removed at
    its end."""
    with _entries_lock:
        entry = _entries.setdefault(name, [threading.Lock(), None])
    with entry[0]:
        if entry[1] is None:
            entry[1] = _fetch(name, make, tuple(wanted))
        return entry[1]


@contextlib.contextmanager
def cache_lock(name):
    """The lock of a cache entry, held while it is made or what it holds
    changes, by whichever grader of the cache does so."""
    fd = os.open(os.path.join(cache_folder(), "." + name + ".lock"),
                 os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC,
                 0o600)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        # Closed, it is let go.
        os.close(fd)


def _fetch(name, make, wanted):
    cache = cache_folder()
    folder = os.path.join(cache, name)
    if whole(folder, wanted):
        return folder, ""
    with cache_lock(name):
        # Another grader may have made it while this one waited.
        if whole(folder, wanted):
            return folder, ""
        # What a grader stopped while it made the entry left behind.
        for left in os.listdir(cache):
            if left.startswith("." + name + ".new-"):
                remove(os.path.join(cache, left))
        work = tempfile.mkdtemp(prefix="." + name + ".new-", dir=cache)
        track(work)
        placed = None
        try:
            os.chmod(work, 0o755)
            why = make(work) or _stamp(work, wanted)
            if why:
                return None, why
            if _clear(folder):
                os.rename(work, folder)
                placed = folder
                return folder, ""
            # Kept for this run under a name that no grader takes for one
            # left behind, and removed at its end.
            kept = tempfile.mkdtemp(prefix="." + name + ".run-", dir=cache)
            track(kept)
            _for_run.append(kept)
            os.rename(work, kept)
            placed = kept
            return kept, ""
        finally:
            if placed is None:
                remove(work)
            untrack(work)


def _clear(folder):
    """Takes what holds an entry's name out of the way, where something
    does; tells whether the name is free."""
    try:
        os.lstat(folder)
    except FileNotFoundError:
        return True
    try:
        remove(folder)
    except OSError:
        pass
    return not os.path.lexists(folder)


def whole(folder, wanted):
    """Whether a cache entry can be used: a folder of this user's that
    nobody else can write, holding the files `wanted` as its stamp records
    them, each this user's and nobody else's to write."""
    if not trusted(folder):
        return False
    try:
        with open(os.path.join(folder, STAMP), "rb") as f:
            stamp = json.loads(f.read(1 << 16))
        files = stamp["files"]
        if not isinstance(files, dict) or sorted(files) != sorted(wanted):
            return False
        return all(_described(os.path.join(folder, file)) == files[file]
                   for file in wanted)
    except (OSError, ValueError, TypeError, KeyError):
        return False


def _described(path):
    """A file of an entry as its stamp records it: [mode, size, sha256],
    or None for what is not a plain file of this user's alone."""
    import hashlib
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK
                     | os.O_CLOEXEC)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode) or info.st_uid != os.getuid() \
                or info.st_mode & 0o7022:
            return None
        digest = hashlib.sha256()
        for piece in iter(lambda: f.read(1 << 20), b""):
            digest.update(piece)
    return [stat.S_IMODE(info.st_mode), info.st_size, digest.hexdigest()]


def _stamp(work, wanted):
    """Writes an entry's stamp, last; returns "" or why it cannot be."""
    files = {}
    for file in wanted:
        path = os.path.join(work, file)
        try:
            info = os.lstat(path)
            if stat.S_ISREG(info.st_mode):
                # Nobody else's to write, whatever the umask gave it.
                os.chmod(path, stat.S_IMODE(info.st_mode) & ~0o7022)
        except FileNotFoundError:
            pass
        files[file] = _described(path)
        if files[file] is None:
            return "%s was not made" % file
    with open(os.path.join(work, STAMP), "x", encoding="utf-8") as f:
        json.dump({"files": files}, f)
    os.chmod(os.path.join(work, STAMP), 0o644)
    return ""


# Entries made for this run alone, where the cache could not take them:
# removed at its end, after the runners that use them.
_for_run = []


def drop_for_run():
    while _for_run:
        work = _for_run.pop()
        remove(work)
        untrack(work)


atexit.register(drop_for_run)


# The compilers the start program is built with, the first found.
COMPILERS = ("cc", "gcc", "g++", "clang")


def _build_start():
    """(the start program, "") or (None, why it cannot be built)."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "start.c")
    try:
        with open(source, "rb") as f:
            text = f.read()
    except OSError as error:
        return None, "%s cannot be read (%s)" % (source, error.strerror)
    import hashlib
    name = "start-%d-%s" % (os.getuid(),
                            hashlib.sha256(text).hexdigest()[:16])
    compiler = next((c for c in COMPILERS if shutil.which(c)), None)
    missing = ("no C compiler (%s) is installed (Debian or Ubuntu: "
               "apt-get install gcc)" % ", ".join(COMPILERS))

    def make(work):
        if compiler is None:
            return missing
        words = [compiler, "-O2", "-o", os.path.join(work, "start"),
                 source]
        if compiler == "g++":
            words[1:1] = ["-x", "c"]
        # Linked statically where the system can, as it starts faster.
        for extra in (["-static"], []):
            done = command(words + extra, 60, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            if done.returncode == 0:
                return ""
        return "%s failed to build it" % compiler

    try:
        folder, why = cached(name, make, ["start"])
    except OSError as error:
        if compiler is None:
            return None, missing
        return None, "%s could not build it (%s)" % (compiler,
                                                       error.strerror)
    except subprocess.TimeoutExpired:
        return None, "%s took more than 60 s to build it" % compiler
    return (os.path.join(folder, "start"), "") if folder else (None, why)


def plain_runner():
    """The runner without a sandbox that runs are given by default."""
    with _plain_lock:
        if not _plain:
            # As root, each run gets an IPC namespace of its own; a user
            # who cannot give it one is refused System V IPC instead.
            settings = {"start": start_program(),
                        "flags": "i" if os.geteuid() == 0 else "s"}
            if os.geteuid() != 0:
                # The process limit counts every process of this user, so
                # those it has already are added.
                settings["nproc_extra"] = own_processes() + 16
            _plain.append(Runners(Runner((), settings)
                                  for _ in range(RUNNERS)))
        return _plain[0]


def close_plain():
    """Ends the plain runner, with its folder: at exit."""
    with _plain_lock:
        for runner in _plain:
            runner.close()
        _plain.clear()


# Run after close_plain (the last registered runs first), and after
# the sandboxes' runners, which their users close before.
atexit.register(remove_cgroups)
atexit.register(close_plain)


def own_processes():
    me = os.getuid()
    count = 0
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                count += os.stat("/proc/" + name).st_uid == me
            except OSError:
                pass
    return count


# Every run that is going on (runner, id), so that a signal to the grader
# can stop them; the runners' own processes; folders made for builds.
_live = {}
_live_lock = threading.Lock()
_runners = set()
_folders = set()
# The grader's own commands going on (its compilers, say), which sweep()
# leaves alone, as it does the runners; held while one of them or a runner
# is started and counted, and while sweep() looks, so that it never takes
# one for a process left behind.
_own = set()
_spawn_lock = threading.Lock()
# Set once the grader is stopping: no new run starts.
stopping = threading.Event()


def track(folder):
    """Counts a folder made for a build as one to remove if the grader is
    stopped."""
    with _live_lock:
        _folders.add(folder)


def untrack(folder):
    with _live_lock:
        _folders.discard(folder)


def command(words, timeout, input=None, capture_output=False, **how):
    """Runs one of the grader's own commands (a compiler, say) to its end,
    as subprocess.run does, counted as the grader's own while it runs: a
    child of the grader that sweep() would otherwise kill, and whose exit
    status it would take, so that the command would seem to have done
    its work without a word."""
    if input is not None:
        how["stdin"] = subprocess.PIPE
    if capture_output:
        how["stdout"] = how["stderr"] = subprocess.PIPE
    with _spawn_lock:
        proc = subprocess.Popen(words, **how)
        _own.add(proc.pid)
    try:
        with proc:
            try:
                out, err = proc.communicate(input, timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                raise
    finally:
        with _spawn_lock:
            _own.discard(proc.pid)
    return subprocess.CompletedProcess(words, proc.returncode, out, err)


def become_subreaper():
    """Makes orphaned descendants (of a runner that was killed) children
    of this process, so that sweep() finds and reaps them (Linux only;
    elsewhere nothing)."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
        # Not traced, and its descriptors (its terminal among them) not
        # opened through /proc, by a program that runs as the same user.
        libc.prctl(4, 0, 0, 0, 0)  # PR_SET_DUMPABLE
    except (OSError, AttributeError):
        pass


def run(argv, stdin=b"", files=None, timeout=5.0, cap=OUTPUT_CAP,
        runner=None, broken=None, env=None, hold_stdin=False,
        stop_after=None, folder=None, limits=None, typed=(), backstop=None):
    """Runs argv in a fresh folder holding `files`; returns an Outcome.

    stdin is bytes, DIRECTORY (the folder itself) or CLOSED.  broken names a
    way from BROKEN_OUTPUTS to spoil standard output.  With hold_stdin the
    input pipe is left open after the data, and the run ends without
    failure once `stop_after` bytes of output have come or time is up.
    `typed` is a list of (bytes of output, line): each line is written once
    that much output has come, as a person types at a prompt, and the
    timeout counts again from it.  A `folder` given is used, and kept, in
    place of a fresh one.  The clock stops a run only after `backstop`
    seconds (WALL_FACTOR times the timeout where none is given): its
    timeout is the CPU time it may use, which its runner holds it to."""
    if stopping.is_set():
        return Outcome(not_started="the grader is stopping")
    if start_program() is None:
        return Outcome(not_started="the start program (grader/start.c) "
                       "cannot be built here: " + start_problem())
    runner = runner or plain_runner()
    if isinstance(runner, Runners):
        runner = runner.pick()
    limits = limits or Limits()
    if env is not None and runner.boxed:
        env = {k: v for k, v in env.items() if k in PASSED_ON}
    ask = {"op": "run", "argv": list(argv), "env": env, "cwd": folder,
           "files": _file_list(files or {}), "limits": limits.ask(timeout),
           "stdin": "pipe", "stdout": "pipe",
           "sigpipe_ignored": broken == "pipe-ignored",
           "watch_input": bool(hold_stdin)}
    mine, theirs = [], []
    data = b""
    try:
        stdin_w = None
        if stdin is DIRECTORY:
            ask["stdin"] = "folder"
        elif stdin is CLOSED:
            ask["stdin"] = "closed"
        else:
            data = as_bytes(stdin)
            # Closed by _talk, once the data is written.
            r, stdin_w = os.pipe()
            theirs.append(r)
        stdout_r = None
        if broken == "full":
            theirs.append(os.open("/dev/full", os.O_WRONLY))
        elif broken == "closed":
            ask["stdout"] = "closed"
        elif broken in ("pipe", "pipe-ignored"):
            r, w = os.pipe()
            os.close(r)
            theirs.append(w)
        else:
            stdout_r, w = os.pipe()
            mine.append(stdout_r)
            theirs.append(w)
        stderr_r, w = os.pipe()
        mine.append(stderr_r)
        theirs.append(w)
        report_r, w = os.pipe()
        mine.append(report_r)
        theirs.append(w)
        number = runner.send(ask, theirs)
        for fd in theirs:
            os.close(fd)
        theirs = []
        if number is None:
            if stdin_w is not None:
                os.close(stdin_w)
            return Outcome(not_started="the runner could not be started: "
                           + (runner.why_not() or "it ended at once"))
        with _live_lock:
            _live[(id(runner), number)] = (runner, number)
        outcome = Outcome()
        try:
            _talk(runner, number, outcome, data, stdin_w, stdout_r,
                  stderr_r, report_r, timeout, cap, hold_stdin, stop_after,
                  list(typed), backstop or timeout * WALL_FACTOR)
            if outcome.past == "cpu" and not limits.cpu:
                # Past its timeout, which it is held to in CPU time.
                outcome.limit = outcome.past = ""
                outcome.timed_out = not hold_stdin
        finally:
            with _live_lock:
                _live.pop((id(runner), number), None)
        return outcome
    finally:
        for fd in mine + theirs:
            try:
                os.close(fd)
            except OSError:
                pass


def _file_list(files):
    listed = []
    for name, content in files.items():
        if content is DIRECTORY:
            listed.append([name, "dir", ""])
        elif isinstance(content, Fifo):
            listed.append([name, "fifo", content.data.decode("latin-1")])
        else:
            listed.append([name, "file",
                           as_bytes(content).decode("latin-1")])
    return listed


def _talk(runner, number, outcome, data, stdin_w, stdout_r, stderr_r,
          report_r, timeout, cap, hold_stdin, stop_after, typed, backstop):
    """Feeds standard input and reads both outputs until the program ends,
    time is up or an output passes the cap; then reads its report.

    A run's time is judged by its CPU time, which its runner holds it to;
    the clock here is only a backstop, `backstop` seconds, for a program
    that waits.  Where standard input is held open, the runner is asked,
    whenever the output has stopped short of what is awaited, whether the
    program waits for more input: if it does, the run ends there,
    whatever the machine's speed; where the runner cannot tell, the run
    ends after `timeout` seconds (from the last line typed)."""
    began = time.monotonic()
    sel = selectors.DefaultSelector()
    chunks, names = {}, {}
    for fd, name in ((stdout_r, "standard output"),
                     (stderr_r, "standard error")):
        if fd is not None:
            os.set_blocking(fd, False)
            sel.register(fd, selectors.EVENT_READ)
            chunks[fd] = []
            names[fd] = name
    sizes = dict.fromkeys(chunks, 0)
    pending = memoryview(data)
    if stdin_w is not None:
        if pending:
            os.set_blocking(stdin_w, False)
            sel.register(stdin_w, selectors.EVENT_WRITE)
        elif not hold_stdin:
            os.close(stdin_w)
            stdin_w = None
    sel.register(report_r, selectors.EVENT_READ)
    report = []
    line = b""
    ended_at = None
    # The runner's answers on whether the program waits for input: one
    # asked and not yet answered, the last time anything moved, and
    # whether the runner can tell at all (None: not yet known).
    asked = False
    moved = began
    can_tell = None
    # The questions sent and answered, and the last one sent before
    # anything more was given for standard input: its answer, and those
    # before it, may tell of the program before it was given that.
    questions = answered = stale = 0

    def read_out(fd):
        try:
            piece = os.read(fd, 65536)
        except BlockingIOError:
            return None
        if not piece:
            sel.unregister(fd)
            return b""
        room = cap + 1 - sizes[fd]
        if room > 0:
            chunks[fd].append(piece[:room])
        sizes[fd] += len(piece)
        if sizes[fd] > cap and not outcome.too_large:
            outcome.too_large = names[fd]
        return piece

    try:
        while True:
            now = time.monotonic()
            awaited = (hold_stdin and ended_at is None and not pending
                       and stdin_w is not None and stdout_r is not None
                       and can_tell is not False)
            if awaited and not asked and now - moved >= PROBE_QUIET:
                if runner.ask_reading(number):
                    asked = True
                    questions += 1
                else:
                    # Its runner is gone: nothing more can be told.
                    can_tell = False
                    awaited = False
            # Where the runner can tell when the program waits for input,
            # one that does not is slow, not stuck: only the backstop
            # stops it.
            deadline = began + (timeout if hold_stdin and not can_tell
                                else backstop)
            if ended_at is not None:
                if not any(fd in chunks for fd in sel.get_map()):
                    break
                if now > ended_at + GRACE:
                    # Something that got away holds the pipes.
                    break
                wait = ended_at + GRACE - now
            elif now > deadline:
                outcome.timed_out = not hold_stdin
                outcome.stopped = True
                break
            else:
                wait = deadline - now
                if awaited and not asked:
                    wait = min(wait, max(0.0, moved + PROBE_QUIET - now))
            waiting = False
            for key, _ in sel.select(wait):
                fd = key.fd
                if fd == report_r:
                    piece = os.read(fd, 65536)
                    if not piece:
                        sel.unregister(fd)
                        ended_at = time.monotonic()
                        report.append(line)
                        continue
                    line += piece
                    while b"\n" in line:
                        one, line = line.split(b"\n", 1)
                        if not one.startswith(b'{"reading"'):
                            report.append(one + b"\n")
                            continue
                        asked = False
                        answered += 1
                        try:
                            answer = json.loads(one)["reading"]
                        except (ValueError, KeyError):
                            answer = None
                        if answered <= stale:
                            continue
                        if answer is None:
                            # Not asked again: it cannot tell.
                            can_tell = False
                        else:
                            can_tell = True
                            outcome.watched = True
                            waiting = waiting or answer is True
                            moved = time.monotonic()
                elif fd in chunks:
                    if read_out(fd):
                        moved = time.monotonic()
                else:
                    try:
                        sent = os.write(fd, pending[:65536])
                    except BlockingIOError:
                        continue
                    except OSError:
                        # The program closed its input: the rest is dropped.
                        sent = len(pending)
                    pending = pending[sent:]
                    moved = time.monotonic()
                    stale = questions
                    if not pending:
                        sel.unregister(fd)
                        if not hold_stdin:
                            os.close(stdin_w)
                            stdin_w = None
            if waiting:
                # All it wrote before it began to wait is in the pipes.
                for fd in list(chunks):
                    while fd in sel.get_map() and read_out(fd):
                        pass
            if outcome.too_large:
                outcome.stopped = True
                break
            if typed and stdin_w is not None and stdout_r is not None \
                    and sizes[stdout_r] >= typed[0][0]:
                if not pending:
                    os.set_blocking(stdin_w, False)
                    sel.register(stdin_w, selectors.EVENT_WRITE)
                outcome.typed_at.append(sizes[stdout_r])
                pending = memoryview(bytes(pending) + typed.pop(0)[1])
                began = moved = time.monotonic()
                # What was asked before is of the program before this line.
                stale = questions
                continue
            if stop_after is not None and stdout_r is not None \
                    and sizes[stdout_r] >= stop_after:
                outcome.stopped = ended_at is None
                break
            if waiting and ended_at is None and not pending:
                # Short of what was awaited, and waiting for input.
                outcome.waiting = True
                outcome.stopped = True
                break
        if ended_at is None:
            runner.kill(number)
            if line:
                report.append(line)
                line = b""
            report += _rest(report_r)
    finally:
        sel.close()
        if stdin_w is not None:
            os.close(stdin_w)
        if stdout_r is not None:
            outcome.out = b"".join(chunks[stdout_r])[:cap + 1]
        outcome.err = b"".join(chunks[stderr_r])[:cap + 1]
    _read_report(outcome, b"".join(report), runner, number)


def _rest(fd):
    """What is left on a report pipe, once its runner has been asked to
    stop the run."""
    pieces = []
    deadline = time.monotonic() + REPORT_WAIT
    os.set_blocking(fd, False)
    while time.monotonic() < deadline:
        try:
            piece = os.read(fd, 65536)
        except BlockingIOError:
            import select
            select.select([fd], [], [], deadline - time.monotonic())
            continue
        pieces.append(piece)
        if not piece:
            break
    return pieces


def _read_report(outcome, text, runner=None, number=0):
    try:
        report = json.loads(text.decode("utf-8").splitlines()[0])
    except (ValueError, IndexError, UnicodeDecodeError):
        if outcome.stopped:
            return
        failed = runner.lost(number) if runner is not None else ""
        if failed:
            outcome.limit = ("could not be followed to its end: the "
                             "grader's runner failed (%s)" % failed)
        else:
            outcome.limit = ("stopped the grader's runner before it ended "
                             "(did it kill its parent?)")
        return
    if report.get("errno"):
        outcome.not_started = os.strerror(report["errno"])
        outcome.not_started_errno = report["errno"]
        return
    if report.get("why"):
        outcome.not_started = report["why"]
        return
    outcome.cpu = float(report.get("cpu") or 0.0)
    if report.get("limit"):
        outcome.limit = report["limit"]
        outcome.past = report.get("past") or ""
        outcome.stopped = True
    raw = report.get("status")
    if outcome.stopped or raw is None:
        outcome.status = None
    elif os.WIFSIGNALED(raw):
        outcome.status = -os.WTERMSIG(raw)
    else:
        outcome.status = os.WEXITSTATUS(raw)


def _kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def remove(path):
    """Removes a folder the grader made, whatever a program left in it:
    folders deeper than Python's recursion goes, paths longer than one
    call takes, modes taken away."""
    runner_code.remove(path)


def sweep():
    """Kills and reaps what was handed to this process: what a runner that
    was killed left behind."""
    me = os.getpid()
    with _spawn_lock:
        with _live_lock:
            runners = set(_runners)
        for pid in runner_code.children(me):
            if pid in runners or pid in _own:
                continue
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (OSError, ChildProcessError):
                pass


def stop_all():
    """Stops every runner, and so every run going on, and removes the
    builds' folders: for a signal to the grader."""
    stopping.set()
    with _live_lock:
        runners = {id(r): r for r, _ in _live.values()}
        folders = list(_folders)
    for runner in runners.values():
        runner.close()
    close_plain()
    sweep()
    remove_cgroups()
    for folder in folders:
        remove(folder)


def describe_status(status):
    """An exit status in words: "exit status 3", "ended by signal 11
    (SIGSEGV)", "ended by signal 40 (SIGRTMIN+6)"."""
    if status is None:
        return "no exit status"
    if status >= 0:
        return "exit status %d" % status
    number = -status
    try:
        name = signal.Signals(number).name
    except ValueError:
        low, high = signal.SIGRTMIN, signal.SIGRTMAX
        if low <= number <= high:
            name = "SIGRTMIN+%d" % (number - low) if number - low else \
                "SIGRTMIN"
        else:
            name = None
    return "ended by signal %d%s" % (number, " (%s)" % name if name else "")
