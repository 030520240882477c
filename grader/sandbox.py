"""The sandbox and its users.

Where bubblewrap (bwrap) can run, the runner runs in a sandbox, one for
each program checked: it sees the system's programs and libraries, the
program under test and nothing else of the machine, no network, its own
processes, and a sized /tmp and /dev/shm in memory; as root, or where
root has given this user subordinate ids, each run also gets a user of
its own with no privilege.  Without the sandbox the runner is a plain
child of the grader (running.plain_runner), and the limits still hold.
"""

import errno
import fcntl
import os
import shutil
import subprocess
import sys
import threading

import running
from cache import cache_folder
from ids import SUBORDINATE, id_ranges, subordinate_ids
from cgroups import LEASES
from limits import Limits
from running import RUNNERS, Runner, Runners, describe_status, run, \
    start_program
from showing import stopped_words

# The users that runs get in the sandbox when the grader is root: one for
# each run going on at once, none of them any other program's nor any
# other grader's.  A grader leases blocks of USERS of them, from FIRST_UID
# on, by a lock on a file of LEASES that every grader on the machine sees
# (whatever its process id, which graders in pid namespaces of their own
# share), and gives each runner some while it lives; a block that holds
# ids root has given a user to map (SUBORDINATE) is left to that user.
FIRST_UID = 1000000
USERS = 4096
# What the sandbox shows of /etc: what the dynamic loader reads, and the
# links that name the system's chosen tools.
ETC = ("ld.so.cache", "ld.so.conf", "ld.so.conf.d", "alternatives")
TOP_LINKS = ("bin", "sbin", "lib", "lib32", "lib64", "libx32")
BOX = "/box"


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
        said = said or outcome.not_started or stopped_words(outcome)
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

    def runners(self, visible=(), limits=None, slots=16):
        """RUNNERS runners, each in a sandbox of its own as runner() makes
        it, sharing `slots` runs at once; each is started at its first
        run.  Each has users for all `slots` runs, since the runs need
        not come to them evenly, and no two runs going on at once may
        share a user."""
        return Runners(self.runner(visible, limits=limits, slots=slots)
                       for _ in range(RUNNERS))

    def runner(self, visible=(), writable=(), limits=None, slots=16):
        """A runner in a sandbox of its own that shows the files `visible`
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
                 for p in visible] + [(p, p, "--bind") for p in writable]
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


def given_ids():
    """Every range of ids root has given a user to map: a user's runs may
    have them, so a grader as root leaves them out."""
    return [(first, count) for path in SUBORDINATE
            for _, first, count in id_ranges(path)]


users = Users(FIRST_UID, USERS, (0xfffffffe - FIRST_UID) // USERS,
              leases_folder, "users", given_ids)
_subordinate = []
_subordinate_lock = threading.Lock()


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
        with running._spawn_lock:
            holder = subprocess.Popen(
                [sys.executable, "-I", "-S", "-c", HOLD_USERNS],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, env={})
            running._own.add(holder.pid)
    except OSError:
        return None, None
    fd = None
    try:
        if holder.stdout.read(1) == b"u":
            pid = str(holder.pid)
            mapped = all(running.command(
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
        with running._spawn_lock:
            running._own.discard(holder.pid)
    if fd is None:
        return None, None
    size = min(USERS, count)
    return fd, Users(1, size, count // size, cache_folder, "subusers")
