"""Runs one program safely, whatever the program does.

Each run gets a fresh temporary folder as its working directory, a session
and process group of its own (so no controlling terminal) and a standard
input that is always given.  Standard output and standard error are read
up to a cap; a run that goes past the cap or past its time is stopped.
When the program ends, everything it started is killed and reaped too.

Where bubblewrap (bwrap) is installed, a run can also be put in a sandbox:
the whole file system read-only but for the run's folder, no network, and a
process namespace of its own, so that nothing it starts survives it.  bwrap
reports a program ended by signal N as exit status 128 + N, and its own
failure to start a program as status 1.  A run that ends either way is made
again with a two-line Perl wrapper inside the sandbox, which waits for the
program and writes its real wait status (or the reason it could not be
started) on a pipe of its own.
"""

import ctypes
import errno
import os
import selectors
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass

from case import CLOSED, DIRECTORY, Fifo, as_bytes

OUTPUT_CAP = 1 << 20
# How long the pipes are still read once the program has ended and its
# process group has been killed: only a process that left the group can
# still hold them open.
GRACE = 0.5

# Ways to spoil standard output, for checking that a program reports a
# loss: a full device, a closed descriptor, and a pipe nobody reads, with
# SIGPIPE as it is or ignored.
BROKEN_OUTPUTS = ("full", "closed", "pipe", "pipe-ignored")

WRAPPER = (
    'my $fd = shift; open(my $s, ">&=", $fd) or exit 125; my $p = fork;'
    ' if ($p == 0) { exec { $ARGV[0] } @ARGV;'
    ' syswrite $s, "e " . ($! + 0) . "\\n"; exit 127 }'
    ' waitpid($p, 0); syswrite $s, "s $?\\n";')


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
    # Something the program started left its group and held its output.
    escaped: bool = False
    # The run was stopped before the program ended: time was up, an output
    # passed the cap, or enough output had come.
    stopped: bool = False


class Sandbox:
    """bwrap's options for a run: read-only everywhere but the run's folder,
    no network, a private /dev, /proc and /tmp, and its own processes."""

    def __init__(self, bwrap, perl):
        self.bwrap = bwrap
        self.perl = perl
        # True once this process has left the network for an empty network
        # namespace of its own, which every run then shares.
        self.offline = False

    @staticmethod
    def find():
        """The sandbox of this machine, or None when bwrap or perl is missing
        or bwrap cannot make namespaces here."""
        bwrap, perl = shutil.which("bwrap"), shutil.which("perl")
        if not bwrap or not perl:
            return None
        box = Sandbox(bwrap, perl)
        with tempfile.TemporaryDirectory(prefix="grader-probe-") as folder:
            try:
                done = subprocess.run(box.command(["true"], folder, None),
                                      stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                return None
        if done.returncode != 0:
            return None
        box.offline = _leave_network()
        return box

    def command(self, argv, folder, status_fd):
        words = ([self.bwrap, "--ro-bind", "/", "/", "--dev", "/dev",
                  "--proc", "/proc", "--tmpfs", "/tmp"] + _seen_in_tmp(argv)
                 + ["--bind", folder, folder, "--chdir", folder]
                 + ([] if self.offline else ["--unshare-net"])
                 + ["--unshare-pid", "--unshare-ipc", "--unshare-uts",
                    "--die-with-parent", "--new-session", "--"])
        if status_fd is None:
            return words + argv
        return words + [self.perl, "-e", WRAPPER, str(status_fd)] + argv


def _leave_network():
    """Moves this process into a new, empty network namespace (not even
    its loopback is up), where it can, which is as root: every run started
    from here on is then cut off from the network without a namespace of
    its own, whose making and tearing down costs more than the rest of a
    sandboxed run.  Call it before any thread starts: a thread keeps the
    namespace it was started in."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.unshare(0x40000000) == 0  # CLONE_NEWNET
    except (OSError, AttributeError):
        return False


def _seen_in_tmp(argv):
    """Read-only binds for what argv names under /tmp, which the private
    /tmp would hide: a program built in a folder there, the source and
    include folder of a student's folder there."""
    words = []
    for word in argv:
        path = os.path.normpath(word)
        if path.startswith("/tmp/") and os.path.exists(path):
            words += ["--ro-bind", path, path]
    return words


# Every run that is going on, so that a signal to the grader can stop them.
_live = {}
_live_lock = threading.Lock()
# Sessions of runs that have ended, swept for processes that left their
# group, and the folders of runs going on.
_ended_sessions = set()
_folders = set()
# Set once the grader is stopping: no new run starts.
stopping = threading.Event()


def track(folder):
    """Counts a folder made for a run or a build as one to remove if the
    grader is stopped."""
    with _live_lock:
        _folders.add(folder)


def untrack(folder):
    with _live_lock:
        _folders.discard(folder)


def become_subreaper():
    """Makes orphaned descendants of the runs children of this process, so
    that sweep() finds and reaps them (Linux only; elsewhere nothing)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def run(argv, stdin=b"", files=None, timeout=5.0, cap=OUTPUT_CAP,
        sandbox=None, broken=None, env=None, hold_stdin=False,
        stop_after=None, folder=None):
    """Runs argv in a fresh folder holding `files`; returns an Outcome.

    stdin is bytes, DIRECTORY (the folder itself) or CLOSED.  broken names a
    way from BROKEN_OUTPUTS to spoil standard output.  With hold_stdin the
    input pipe is left open after the data, and the run ends without
    failure once `stop_after` bytes of output have come or time is up.  A
    `folder` given is used, and kept, in place of a fresh one."""
    if sandbox is not None and _text_not_script(argv[0]):
        # What the system refuses to start, bwrap's execvp would hand to
        # /bin/sh as a script: say so as an unsandboxed start would.
        return Outcome(not_started=os.strerror(errno.ENOEXEC),
                       not_started_errno=errno.ENOEXEC)
    if stopping.is_set():
        return Outcome(not_started="the grader is stopping")
    if folder is not None:
        return _run_in(folder, argv, stdin, files or {}, timeout, cap,
                       sandbox, broken, env, hold_stdin, stop_after)
    files = files or {}
    outcome = _run_fresh(argv, stdin, files, timeout, cap, sandbox, broken,
                         env, hold_stdin, stop_after, False)
    if sandbox is not None and _needs_wrapper(outcome):
        # Made again with the wrapper, for the real wait status or the
        # reason the start failed: rare, so the common run stays cheap.
        outcome = _run_fresh(argv, stdin, files, timeout, cap, sandbox,
                             broken, env, hold_stdin, stop_after, True)
    return outcome


def _text_not_script(path):
    """Tells an executable file named by its path that this system would
    refuse to start (ENOEXEC): neither an ELF program nor a #! script, such
    as a source handed in without its .cpp, or a Windows .exe."""
    if os.sep not in path or not os.access(path, os.X_OK):
        return False
    try:
        with open(path, "rb") as f:
            head = f.read(4)
    except OSError:
        return False
    return not head.startswith((b"\x7fELF", b"#!"))


def _needs_wrapper(outcome):
    """Tells a sandboxed run whose status bwrap may have changed: 128 + N
    for signal N, or its own failure to start the program."""
    status = outcome.status
    return status is not None and (status > 128 or (
        status == 1 and outcome.err.startswith(b"bwrap: ")))


def _run_fresh(argv, stdin, files, timeout, cap, sandbox, broken, env,
               hold_stdin, stop_after, wrapped):
    folder = tempfile.mkdtemp(prefix="grader-run-")
    track(folder)
    try:
        make_files(folder, files)
        return _run_in(folder, argv, stdin, files, timeout, cap, sandbox,
                       broken, env, hold_stdin, stop_after, wrapped)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        untrack(folder)


def make_files(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content is DIRECTORY:
            os.mkdir(path)
        elif isinstance(content, Fifo):
            os.mkfifo(path)
        else:
            with open(path, "wb") as f:
                f.write(as_bytes(content))


def _run_in(folder, argv, stdin, files, timeout, cap, sandbox, broken, env,
            hold_stdin, stop_after, wrapped=True):
    outcome = Outcome()
    to_close = []
    steps = []
    status_read = status_write = None
    try:
        if stdin is DIRECTORY:
            source, data = os.open(folder, os.O_RDONLY), b""
            to_close.append(source)
        elif stdin is CLOSED:
            source, data = subprocess.DEVNULL, b""
            steps.append(lambda: os.close(0))
        else:
            source, data = subprocess.PIPE, as_bytes(stdin)
        stdout = subprocess.PIPE
        if broken == "full":
            stdout = os.open("/dev/full", os.O_WRONLY)
            to_close.append(stdout)
        elif broken == "closed":
            steps.append(lambda: os.close(1))
        elif broken in ("pipe", "pipe-ignored"):
            reader, stdout = os.pipe()
            os.close(reader)
            to_close.append(stdout)
            if broken == "pipe-ignored":
                steps.append(lambda: signal.signal(signal.SIGPIPE,
                                                   signal.SIG_IGN))
        if sandbox is not None and wrapped:
            status_read, status_write = os.pipe()
            command = sandbox.command(argv, folder, status_write)
        elif sandbox is not None:
            command = sandbox.command(argv, folder, None)
        else:
            command = argv

        def before():
            for step in steps:
                step()
        started = time.monotonic()
        try:
            proc = subprocess.Popen(
                command, stdin=source, stdout=stdout,
                stderr=subprocess.PIPE, cwd=folder, env=env,
                start_new_session=True,
                pass_fds=() if status_write is None else (status_write,),
                preexec_fn=before if steps else None)
        except OSError as error:
            outcome.not_started = error.strerror or str(error)
            outcome.not_started_errno = error.errno or 0
            return outcome
        with _live_lock:
            _live[proc.pid] = proc
        if status_write is not None:
            os.close(status_write)
            status_write = None
        try:
            _talk(proc, outcome, data, files, folder, started + timeout, cap,
                  hold_stdin, stop_after)
        finally:
            _stop(proc)
            with _live_lock:
                _live.pop(proc.pid, None)
                _ended_sessions.add(proc.pid)
        if outcome.escaped:
            sweep()
        if outcome.stopped:
            outcome.status = None
        elif status_read is not None:
            _sandbox_status(outcome, status_read)
        else:
            outcome.status = proc.returncode
        return outcome
    finally:
        for fd in to_close + [status_read, status_write]:
            if fd is not None:
                os.close(fd)


def _talk(proc, outcome, data, files, folder, deadline, cap, hold_stdin,
          stop_after):
    """Feeds standard input and reads both outputs until the program ends,
    time is up or an output passes the cap."""
    sel = selectors.DefaultSelector()
    chunks = {}
    names = {}
    for stream, name in ((proc.stdout, "standard output"),
                         (proc.stderr, "standard error")):
        if stream is not None:
            os.set_blocking(stream.fileno(), False)
            sel.register(stream.fileno(), selectors.EVENT_READ)
            chunks[stream.fileno()] = []
            names[stream.fileno()] = name
    sizes = dict.fromkeys(chunks, 0)
    pending = memoryview(data)
    if proc.stdin is not None:
        if pending:
            os.set_blocking(proc.stdin.fileno(), False)
            sel.register(proc.stdin.fileno(), selectors.EVENT_WRITE)
        elif not hold_stdin:
            proc.stdin.close()
    # A descriptor that becomes readable when the program ends, so that the
    # end is seen at once; without one, the end is looked for every 10 ms.
    exit_fd = _pidfd(proc.pid)
    if exit_fd is not None:
        sel.register(exit_fd, selectors.EVENT_READ)
    fifos = {os.path.join(folder, name): content.data
             for name, content in files.items() if isinstance(content, Fifo)}
    exited_at = None
    try:
        while True:
            now = time.monotonic()
            if exited_at is None and proc.poll() is not None:
                # The program has ended: kill what it left in its group, and
                # read what is left in the pipes for a moment only.
                _kill_group(proc.pid)
                exited_at = now
                if exit_fd is not None:
                    sel.unregister(exit_fd)
            if exited_at is not None:
                if not any(fd in chunks for fd in sel.get_map()):
                    break
                if now > exited_at + GRACE:
                    # Something that left the group holds the pipes.
                    outcome.escaped = True
                    break
                wait = exited_at + GRACE - now
            elif now > deadline:
                outcome.timed_out = not hold_stdin
                outcome.stopped = True
                break
            else:
                wait = deadline - now
                if fifos or exit_fd is None:
                    wait = min(wait, 0.01)
            for key, _ in sel.select(wait):
                fd = key.fd
                if fd in chunks:
                    try:
                        piece = os.read(fd, 65536)
                    except BlockingIOError:
                        continue
                    if not piece:
                        sel.unregister(fd)
                        continue
                    room = cap + 1 - sizes[fd]
                    if room > 0:
                        chunks[fd].append(piece[:room])
                    sizes[fd] += len(piece)
                    if sizes[fd] > cap and not outcome.too_large:
                        outcome.too_large = names[fd]
                elif fd != exit_fd:
                    try:
                        sent = os.write(fd, pending[:65536])
                    except BlockingIOError:
                        continue
                    except OSError:
                        # The program closed its input: the rest is dropped.
                        sent = len(pending)
                    pending = pending[sent:]
                    if not pending:
                        sel.unregister(fd)
                        if not hold_stdin:
                            proc.stdin.close()
            if outcome.too_large:
                outcome.stopped = True
                break
            if stop_after is not None and proc.stdout is not None \
                    and sizes[proc.stdout.fileno()] >= stop_after:
                outcome.stopped = proc.poll() is None
                break
            for path in [p for p in fifos if _feed_fifo(p, fifos[p])]:
                del fifos[path]
    finally:
        sel.close()
        if exit_fd is not None:
            os.close(exit_fd)
        if proc.stdout is not None:
            outcome.out = b"".join(chunks[proc.stdout.fileno()])[:cap + 1]
        outcome.err = b"".join(chunks[proc.stderr.fileno()])[:cap + 1]


def _pidfd(pid):
    try:
        return os.pidfd_open(pid)
    except (AttributeError, OSError):
        return None


def _feed_fifo(path, data):
    """Writes a named pipe's data once the program has it open; tells
    whether that is done."""
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as error:
        if error.errno == errno.ENXIO:
            return False
        raise
    try:
        os.set_blocking(fd, True)
        os.write(fd, data)
    except OSError:
        pass
    finally:
        os.close(fd)
    return True


def _kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _stop(proc):
    """Kills the program's whole group and reaps the program."""
    _kill_group(proc.pid)
    try:
        proc.kill()
    except ProcessLookupError:
        pass
    proc.wait()
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream is not None:
            try:
                stream.close()
            except OSError:
                pass


def _sandbox_status(outcome, fd):
    """Reads the wrapper's report: the real wait status, or why the
    program could not be started."""
    try:
        # A failed exec writes its line first; the exit 127 follows.
        report = os.read(fd, 200).decode("ascii", "replace").split("\n")[0]
        report = report.split()
    except OSError:
        report = []
    if len(report) == 2 and report[0] == "e":
        number = int(report[1])
        outcome.not_started = os.strerror(number)
        outcome.not_started_errno = number
    elif len(report) == 2 and report[0] == "s":
        raw = int(report[1])
        outcome.status = -(raw & 0x7F) if raw & 0x7F else raw >> 8
    else:
        outcome.not_started = "the sandbox (bwrap) did not start it"


def sweep():
    """Kills and reaps what runs that have ended left behind: processes
    still in one of their sessions, and orphans handed to this process."""
    me = os.getpid()
    with _live_lock:
        sessions = _ended_sessions - set(_live)
        _ended_sessions.clear()
        live = set(_live)
    for name in os.listdir("/proc") if os.path.isdir("/proc") else []:
        if not name.isdigit() or int(name) in live:
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ppid, sid = int(fields[1]), int(fields[3])
        if ppid == me or sid in sessions:
            pid = int(name)
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                continue
            if ppid == me:
                try:
                    os.waitpid(pid, 0)
                except ChildProcessError:
                    pass


def stop_all():
    """Kills every run going on and removes their folders: for a signal to
    the grader."""
    stopping.set()
    with _live_lock:
        procs = list(_live.values())
        folders = list(_folders)
    for proc in procs:
        _kill_group(proc.pid)
        try:
            proc.kill()
        except OSError:
            pass
    sweep()
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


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
