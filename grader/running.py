"""Runs one program safely, whatever the program does.

Runs are started by a runner (runner.py), a small process that this one
talks to over a socket: each run gets a fresh folder as its working
directory, a session and process group of its own (so no controlling
terminal), a standard input that is always given, and limits on its
memory, processes, CPU time, file size and open files (limits.py), each
named when a run goes past it.  Standard output and standard error are
read here up to a cap; a run that goes past the cap or past its time is
stopped.  When the program ends, everything it started is killed.

The runner runs in a sandbox (sandbox.py) or as a plain child of the
grader.  The limits hold for each run as a whole: by a cgroup of the
run's own where the machine allows (cgroups.py), elsewhere added up by
the runner.  Each run also gets an IPC namespace and a session keyring
of its own, and may make no user namespace.
"""

import atexit
import json
import os
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass, field

import runner as runner_code
from cache import cached, remove, tracked
from case import CLOSED, DIRECTORY, Fifo, as_bytes
from cgroups import remove_cgroups, remove_runner_cgroups, runner_cgroups
from limits import Limits, runner_limits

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

# The variables a run in the sandbox may get from the grader; every other
# one of the grader's stays out.
PASSED_ON = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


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
    # The limit of the table (limits.LIMITS) the run went past, by its
    # name, when it was stopped for that: its value, what the runner
    # measured (None where the kernel counted it alone), and the place the
    # runs share where it was passed there ("" for the run's own).
    # showing.limit_words says it in words.
    limit: str = ""
    value: float = 0
    measured: object = None
    where: str = ""
    # Its runner was lost before it said how the run ended: the runner's
    # own error where it failed of itself ("" where the program killed
    # it, say).
    lost: bool = False
    failed: str = ""
    # How much standard output had come when each line of `typed` was
    # written (see run).
    typed_at: list = field(default_factory=list)
    # With standard input held open: the run was ended because the
    # program waited for input, short of the output awaited; and whether
    # its runner could tell when it waits at all.
    waiting: bool = False
    watched: bool = False
    # Seconds of CPU time the run used, as its runner counted them.
    cpu: float = 0.0

    @property
    def limited(self):
        """Whether a limit stopped the run: its time, the output cap, a
        limit of the table, or its runner lost on the way (the one place
        that is asked)."""
        return bool(self.timed_out or self.too_large or self.limit
                    or self.lost)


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
# The grader's own commands going on (its compilers, say), which sweep()
# leaves alone, as it does the runners; held while one of them or a runner
# is started and counted, and while sweep() looks, so that it never takes
# one for a process left behind.
_own = set()
_spawn_lock = threading.Lock()
# Set once the grader is stopping: no new run starts.
stopping = threading.Event()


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
            if outcome.limit == "cpu" and not limits.cpu:
                # Past its timeout, which it is held to in CPU time.
                outcome.limit, outcome.value = "", 0
                outcome.measured, outcome.where = None, ""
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
        outcome.lost = True
        outcome.failed = runner.lost(number) if runner is not None else ""
        return
    if report.get("unset"):
        # The start program could not set one of the run's limits: the
        # grader's failure, not the program's, which never ran.
        outcome.not_started = ("the grader could not set the run's %s (%s)"
                               % (report["unset"],
                                  os.strerror(report.get("errno") or 0)))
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
        outcome.value = report.get("value") or 0
        outcome.measured = report.get("measured")
        outcome.where = report.get("where") or ""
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
    folders = tracked()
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
