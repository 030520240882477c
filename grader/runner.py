"""Starts the runs the grader asks for and says how each one ended.

One runner serves many runs, several at a time: inside the sandbox it is
the one process that bubblewrap starts, so the sandbox is made once for a
program's hundreds of runs, not once per run.  It is started as
`python3 -I -S -c SOURCE SETTINGS`, with a socket whose descriptor the
settings name, and
imports nothing of the grader, so nothing of the grader need be visible
where it runs.

Each message on the socket asks for one run (its command, files, limits)
and brings the run's standard streams and a pipe for its report, or asks
for a run to be stopped.  Each run gets a fresh folder, a session and
process group of its own, its limits, and, where the runner may give it
one (settings "uid"), a user of its own; when it ends, whatever it
started is killed, its folder removed (or, kept, given back to the
runner's user), and one line of JSON on the report pipe says how it
ended and which limit it went past, if any.

The limits hold for the run as a whole, whatever it starts: where the
grader gave cgroups (settings "cgroups": the folders, open, under which
this runner makes one cgroup a run), the kernel counts the run's memory
(shared memory and the kernel's own for it included), processes and CPU
time there, and the verdicts are read from there; elsewhere the runner
adds up what every process of the run holds, those its run left behind
included.  Open files and the folder's size are added up for the run.

The runs are started through the start program (start.c, settings
"start"), kept running as a server: each run costs a fork of that small
process and one exec, the program's.  The limits and the resources the
start program sets for them come in the settings too ("limits", from the
grader's table of limits), in the order their verdicts are looked for.  A
verdict is data, not words: the limit's name, its value, what was
measured and where (a place the runs share); the grader words it.
"""

import ctypes
import errno
import fcntl
import itertools
import json
import math
import os
import select
import signal
import socket
import stat
import subprocess
import sys
import time

MIB = 1 << 20
# How often a running program's memory and processes are measured.
POLL = 0.02
# How often a named pipe is tried for a reader.
FIFO_POLL = 0.01
PR_SET_DUMPABLE = 4
PR_SET_CHILD_SUBREAPER = 36
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Run:
    """One program started for the grader, until it is reaped."""

    def __init__(self, ask, fds, folder, keep, slot):
        self.ask = ask
        self.fds = fds
        self.folder = folder
        self.keep = keep
        self.slot = slot
        self.pid = 0
        self.started = time.monotonic()
        # The verdict of the limit it went past (see Warden.first_past),
        # or None.
        self.limit = None
        # The resource the start program could not set for it, where it
        # could not: the grader's failure, not the program's.
        self.unset = ""
        # Its standard input, where the grader may ask whether the program
        # waits there for more (see reading).
        self.stdin = None
        self.peak = 0
        self.fifos = []
        self.error = 0
        self.err_r = None
        # The run's cgroups, where there are some.
        self.groups = None
        # The CPU time of the run's processes that this runner reaped
        # (those the run left behind), and the most seen of the others.
        self.cpu_gone = 0.0
        self.cpu_seen = 0.0


class Look:
    """One look at a run, for its limits: while it runs, its processes
    and what they hold (where no cgroup counts it); once it has ended,
    the most memory it was seen to hold, its CPU time, the signal that
    ended it, the peak resident size of its process and whether its
    folder was left empty (and is gone)."""

    def __init__(self, pids=(), memory=0, cpu=0.0, ended=False,
                 signalled=0, gone=False, resident=0):
        self.pids = list(pids)
        self.memory = memory
        # Once it has ended: the most memory the process that ended held
        # at once (its peak resident size), which every page of stack it
        # touched counts in.
        self.resident = resident
        self.cpu = cpu
        self.ended = ended
        self.signalled = signalled
        self.gone = gone


class Warden:
    """The sandbox's process 1: takes each run the grader's
    running.Runner asks for on the socket, has the start program start
    it, watches it against the table of limits and answers with what it
    used and how it ended."""

    def __init__(self, settings, sock):
        self.settings = settings
        self.sock = sock
        self.runs = {}
        self.base = settings["base"]
        self.uid = settings.get("uid")
        # The limits, in the table's order, and how each is measured:
        # while the run goes on and at its end (past_NAME), and to confirm
        # that the signal the kernel ended it with is the limit's
        # (reached_NAME).  Either may be missing: a limit that is not
        # measured is held by its resource alone, and its signal, where
        # nothing confirms it, is the program's crash.
        self.limits = settings["limits"]
        self.past = {limit["name"]: getattr(self, "past_" + limit["name"],
                                            None)
                     for limit in self.limits}
        self.reached = {limit["name"]: getattr(self,
                                               "reached_" + limit["name"],
                                               None)
                        for limit in self.limits}
        self.cgroups = None
        if settings.get("cgroups"):
            self.cgroups = Cgroups(settings["cgroups"])
        # What the start program is told for every run: an IPC namespace
        # of its own, capabilities dropped, calls refused.
        self.flags = settings.get("flags", "")
        # The run's processes that this runner was handed, by the run
        # they were last seen in.
        self.owner = {}
        # Runs whose cgroups still hold a process on its way out: their
        # slots (and users) wait for them.
        self.dying = []
        # Where runs share one user, the process limit holds for all the
        # runs of this runner together, with room for each one's own.
        self.nproc_extra = settings.get("nproc_extra", 0)
        self.page = os.sysconf("SC_PAGE_SIZE")
        self.me = os.getpid()
        self.my_sid = os.getsid(0)
        self.boxed = settings.get("boxed", False)
        self.last_poll = 0.0
        self.folders = itertools.count()
        # This process's children, read again at each look: the runner
        # has one thread, so one file lists them all.
        try:
            self.kids = os.open("/proc/%d/task/%d/children" % (
                self.me, self.me), os.O_RDONLY | os.O_CLOEXEC)
        except OSError:
            self.kids = None
        self.server = Server(settings["start"])
        # What the shared folders held at the start (the sandbox's own
        # mount points), which is never removed.
        self.before = {}
        if self.boxed:
            for place in ("/tmp", "/dev/shm"):
                try:
                    self.before[place] = set(os.listdir(place))
                except OSError:
                    pass

    def loop(self):
        wake_r, wake_w = os.pipe()
        os.set_blocking(wake_r, False)
        os.set_blocking(wake_w, False)
        signal.set_wakeup_fd(wake_w)
        signal.signal(signal.SIGCHLD, lambda *_: None)
        while True:
            wait = None
            if self.runs:
                wait = POLL
                if any(r.fifos for r in self.runs.values()):
                    wait = FIFO_POLL
            starting = {r.err_r: r for r in self.runs.values()
                        if r.err_r is not None}
            ready = select.select([self.sock, wake_r] + list(starting), [],
                                  [], wait)[0]
            for fd in ready:
                if fd in starting:
                    self.started(starting[fd])
            if wake_r in ready:
                try:
                    while os.read(wake_r, 512):
                        pass
                except BlockingIOError:
                    pass
            self.reap()
            if self.sock in ready:
                try:
                    data, fds, _, _ = socket.recv_fds(self.sock, 1 << 20, 8)
                except OSError:
                    data, fds = b"", []
                if not data:
                    self.stop_all()
                    return
                self.handle(json.loads(data.decode("utf-8")), fds)
            self.feed_fifos()
            now = time.monotonic()
            if self.runs and now - self.last_poll >= POLL:
                self.last_poll = now
                self.measure()

    def handle(self, ask, fds):
        if ask["op"] == "kill":
            for run in self.runs.values():
                if run.ask.get("id") == ask["id"]:
                    kill_group(run.pid)
            return
        if ask["op"] == "reading":
            for run in self.runs.values():
                if run.ask.get("id") == ask["id"] and run.fds:
                    try:
                        os.write(run.fds[-1], (json.dumps(
                            {"reading": reading(run)}) + "\n").encode())
                    except OSError:
                        pass
            return
        keep = ask.get("cwd") is not None
        folder = ask["cwd"] if keep else None
        self.bury()
        taken = {r.slot for r in self.runs.values()} | \
            {r.slot for r in self.dying}
        slot = min(set(range(len(taken) + 1)) - taken)
        run = Run(ask, fds, folder, keep, slot)
        try:
            if not keep:
                run.folder = make_folder(self.base, self.folders)
            if self.uid is not None:
                os.chown(run.folder, self.uid + slot, self.uid + slot)
            run.fifos = make_files(run.folder, ask.get("files", []))
        except OSError as error:
            self.report(run, {"status": None, "errno": error.errno or 0,
                              "why": "its folder could not be made: %s"
                              % error.strerror})
            return
        if self.cgroups is not None:
            try:
                run.groups = self.cgroups.make(ask.get("limits", {}))
            except OSError as error:
                if not run.keep:
                    remove(run.folder)
                self.report(run, {"status": None, "errno": error.errno or 0,
                                  "why": "its cgroup could not be made: %s"
                                  % error.strerror})
                return
        self.spawn(run)

    def spawn(self, run):
        """Starts a run through the start server (start.c), which sets its
        limits and user in a fork of itself: a small process, not a copy
        of this one."""
        ask = run.ask
        fds = list(run.fds)
        sent = []
        flags = ""
        folder_fd = None
        stdin = ask.get("stdin", "pipe")
        if stdin == "pipe":
            if ask.get("watch_input"):
                run.stdin = os.dup(fds[0])
            sent.append(fds.pop(0))
        elif stdin == "folder":
            folder_fd = os.open(run.folder, os.O_RDONLY)
            sent.append(folder_fd)
        else:
            flags += "0"
        if ask.get("stdout", "pipe") == "pipe":
            sent.append(fds.pop(0))
        else:
            flags += "1"
        sent.append(fds.pop(0))
        if ask.get("sigpipe_ignored"):
            flags += "p"
        flags += self.flags
        env = dict(ask.get("env") or {})
        if self.boxed:
            env["HOME"] = run.folder
        joins = run.groups.joins if run.groups is not None else []
        words = self.rlimits(run)
        if self.uid is not None:
            words.append("uid=%d" % (self.uid + run.slot))
        words += ["folder=" + run.folder, "flags=" + flags,
                  "cgroups=%d" % len(joins)]
        words += ["env=%s=%s" % pair for pair in env.items()]
        words += ["--"] + ask["argv"]
        err_r, err_w = os.pipe2(os.O_CLOEXEC)
        sent.append(err_w)
        sent += joins
        try:
            data = b"".join(os.fsencode(w) + b"\0" for w in words)
            if data.count(b"\0") != len(words):
                raise OSError(errno.EINVAL, "a NUL byte in a word")
            pid = self.server.start(data, sent)
        except OSError as error:
            run.error = error.errno or errno.EINVAL
            os.close(err_r)
            if run.stdin is not None:
                close(run.stdin)
                run.stdin = None
            for fd in run.fds[:-1]:
                close(fd)
            run.fds = run.fds[-1:]
            self.report(run, {"status": None, "errno": run.error})
            if not run.keep:
                remove(run.folder)
            if run.groups is not None:
                run.groups.remove()
            return
        finally:
            os.close(err_w)
            if folder_fd is not None:
                os.close(folder_fd)
            if run.groups is not None:
                run.groups.joined()
        for fd in run.fds[:-1]:
            close(fd)
        run.fds = run.fds[-1:]
        # The program has started once the descriptor is closed, or has
        # failed.  Read as it comes, so that other runs start meanwhile.
        run.err_r = err_r
        run.pid = pid
        self.runs[pid] = run

    def rlimits(self, run):
        """The start program's fields for the resources it sets for the
        run's process: each limit's, and no core file."""
        limits = run.ask.get("limits", {})
        words = ["RLIMIT_CORE=0:0"]
        for limit in self.limits:
            value = limits.get(limit["name"])
            if not limit["rlimit"] or value is None:
                continue
            value = math.ceil(value)
            if limit["rlimit"] == "RLIMIT_NPROC":
                # It counts every process of the run's user: not set
                # where the run's cgroup counts the run's own, and with
                # room for the processes of the user's that are not the
                # run's.
                if run.groups is not None:
                    continue
                value += self.nproc_extra
            words.append("%s=%d:%d" % (limit["rlimit"], value,
                                       value + limit["room"]))
        return words

    def reap(self):
        while True:
            try:
                pid, status, usage = os.wait4(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            run = self.runs.pop(pid, None)
            if run is not None:
                self.finish(run, status, usage)
            elif self.server is not None and pid == self.server.pid:
                self.server.lost(reaped=True)
            else:
                # Left behind by a run: its time is the run's.
                owner = self.owner.pop(pid, None)
                if owner is not None and owner.pid in self.runs:
                    owner.cpu_gone += usage.ru_utime + usage.ru_stime

    def started(self, run):
        """Reads why a run's program could not start, if it could not."""
        try:
            reason = os.read(run.err_r, 64)
        except OSError:
            reason = b""
        os.close(run.err_r)
        run.err_r = None
        # An errno, and the resource it could not set where that was why.
        number, _, unset = reason.partition(b" ")
        if number:
            run.error = int(number)
            run.unset = unset.decode("ascii", "replace")

    def finish(self, run, status, usage):
        if run.err_r is not None:
            self.started(run)
        kill_group(run.pid)
        groups = run.groups
        if groups is not None:
            groups.kill()
        self.kill_strays()
        # Most runs leave their folder empty: removed by one call, with
        # nothing in it to measure.
        gone = not run.keep and remove_empty(run.folder)
        cpu = max(usage.ru_utime + usage.ru_stime + run.cpu_gone,
                  run.cpu_seen)
        if groups is not None:
            cpu = max(cpu, groups.cpu())
        if not run.limit:
            run.limit = self.first_past(run, Look(
                memory=max(run.peak, usage.ru_maxrss * 1024), cpu=cpu,
                ended=True, gone=gone, resident=usage.ru_maxrss * 1024,
                signalled=os.WIFSIGNALED(status) and os.WTERMSIG(status)))
        if groups is not None and not groups.remove():
            self.dying.append(run)
        if self.boxed and not self.runs:
            # Nothing runs now: what runs left in the shared places goes.
            for place in ("/tmp", "/dev/shm"):
                empty(place, self.before.get(place, ()))
        if not run.keep and not gone:
            remove(run.folder)
        if run.keep and self.uid is not None:
            hand_back(run.folder)
        what = {"status": status, "errno": run.error, "cpu": round(cpu, 4)}
        if run.unset:
            what["unset"] = run.unset
        if run.limit:
            what.update(run.limit)
        self.report(run, what)

    def report(self, run, what):
        if run.stdin is not None:
            close(run.stdin)
            run.stdin = None
        for fd in run.fds[:-1]:
            close(fd)
        report = run.fds[-1] if run.fds else None
        if report is not None:
            try:
                os.write(report, (json.dumps(what) + "\n").encode())
            except OSError:
                pass
            close(report)
        run.fds = []

    def left_behind(self):
        """The runs' processes handed to this runner (their parents
        ended), by the session, and so the run, they are in."""
        live = set(self.runs)
        found = {}
        for pid in self.children():
            if pid not in live:
                sid = session_of(pid)
                if sid in live:
                    found.setdefault(sid, []).append(pid)
        return found

    def measure(self):
        """Kills a run that has gone past a limit, as its cgroups count
        it or as added up here over all its processes."""
        behind = None
        for run in list(self.runs.values()):
            if run.limit or time.monotonic() - run.started < POLL:
                continue
            if run.groups is not None:
                look = Look(pids=run.groups.pids())
            else:
                if behind is None:
                    behind = self.left_behind()
                pids = descendants(run.pid)
                for pid in behind.get(run.pid, ()):
                    pids += descendants(pid)
                size, cpu = 0, 0
                for pid in pids:
                    self.owner[pid] = run
                    pages, ticks = usage_of(pid)
                    size += pages
                    cpu += ticks
                size *= self.page
                run.peak = max(run.peak, size)
                run.cpu_seen = max(run.cpu_seen,
                                   cpu / CLOCK_TICKS + run.cpu_gone)
                look = Look(pids=pids, memory=size, cpu=run.cpu_seen)
            run.limit = self.first_past(run, look)
            if run.limit:
                kill_group(run.pid)
                for pid in look.pids:
                    kill(pid)
                if run.groups is not None:
                    run.groups.kill()
        self.kill_strays()
        self.bury()
        if len(self.owner) > 4096:
            self.owner.clear()

    def first_past(self, run, look):
        """The verdict of the first limit, in the table's order, that the
        run has gone past, or None: the limit's name, its value, what was
        measured (None where the kernel counted it and nothing here did)
        and where, for a place the runs share ("" for the run's own).  At
        its end, a run whose process the kernel ended with the limit's
        signal went past it too, where what was measured confirms it:
        the same signal that a limit sends can come of a fault of the
        program's own (SIGSEGV of a stack too deep, or of a null
        pointer)."""
        limits = run.ask.get("limits", {})
        for limit in self.limits:
            name = limit["name"]
            value = limits.get(name)
            if not value:
                continue
            if look.ended and limit["signal"] and \
                    look.signalled == getattr(signal, limit["signal"]):
                reached = self.reached[name]
                found = reached(run, value, look) if reached else None
                if found is not None:
                    return verdict(name, value, found)
            measure = self.past[name]
            found = measure(run, value, look) if measure else None
            if found:
                return verdict(name, value, found)
        return None

    # How each limit is measured for the run as a whole.  Each past_NAME
    # tells whether the run is past the limit: None or False where it is
    # not, else what it measured (True where the kernel counted it), or a
    # Past where it was passed in a place the runs share.  Each reached_NAME
    # says what was measured where the run reached the limit at its end,
    # else None: it confirms the limit's signal.

    def past_memory(self, run, value, look):
        """Its cgroup's count, shared memory and the kernel's own for it
        included; else what its processes hold, at its end the most they
        were seen to."""
        if run.groups is not None:
            return run.groups.out_of_memory(value, ended=look.ended) and \
                (run.groups.peak() or True)
        return look.memory > value and look.memory

    def past_processes(self, run, value, look):
        """Its cgroup's count; else its processes seen at once (at its
        end RLIMIT_NPROC has held them)."""
        if run.groups is not None:
            return run.groups.past_processes()
        return not look.ended and len(look.pids) >= value and \
            len(look.pids)

    def past_disk(self, run, value, look):
        """Each file is held by RLIMIT_FSIZE; its folder is counted whole
        at its end, and in the sandbox the runs' folders, /tmp and
        /dev/shm, each of a set size, are watched for filling."""
        if look.ended:
            if not run.keep and not look.gone:
                size = folder_size(run.folder)
                if size >= value:
                    return size
        elif self.boxed and full(self.base):
            return True
        if self.boxed:
            for place in ("/tmp", "/dev/shm"):
                if full(place):
                    return Past(where=place)
        return False

    def reached_disk(self, run, value, look):
        """SIGXFSZ: a file of its folder, or a place it shares, as large as
        the limit lets it be."""
        found = self.past_disk(run, value, look)
        if found:
            return found
        return None

    def past_cpu(self, run, value, look):
        """Its cgroup's count; else that of its processes, those reaped
        and those left behind included, with half a second's room once
        it has ended."""
        cpu = run.groups.cpu() if run.groups is not None else look.cpu
        if run.groups is None and look.ended:
            return cpu > value + 0.5 and cpu
        return cpu > value and cpu

    def reached_cpu(self, run, value, look):
        """SIGXCPU: the CPU time the kernel counts for RLIMIT_CPU, that of
        the process it ended, near the limit.  The kernel's count and what
        the process's usage reports differ by ticks, and more on a busy
        machine (0.98 s were reported of a run the kernel ended at 1 s):
        a tenth of the limit is room enough for that, and a program that
        sends itself SIGXCPU early is not taken for one at its limit."""
        cpu = max(look.cpu, run.groups.cpu() if run.groups is not None
                  else 0.0)
        return cpu if cpu >= 0.9 * value else None

    def reached_stack(self, run, value, look):
        """SIGSEGV where RLIMIT_STACK holds: a fault is the stack's only
        where the stack can have reached the limit, which it cannot have
        where the process never held that much memory at once (every page
        of stack it touched counts in its peak resident size); else it is
        the program's own crash, a null pointer's say."""
        return look.resident if look.resident >= value else None

    def past_files(self, run, value, look):
        """Added up over its processes while it runs."""
        if look.ended:
            return False
        count = run_files(look.pids)
        return count >= value and count

    def bury(self):
        """Removes the cgroups of ended runs that still held a process on
        its way out, once they hold none."""
        if self.dying:
            self.dying = [run for run in self.dying
                          if not run.groups.remove()]

    def kill_strays(self):
        """Kills what left the runs' sessions: children handed to this
        process, and, in the sandbox, any process outside a run's
        session."""
        live = set(self.runs)
        if self.server is not None:
            live.add(self.server.pid)
        if self.boxed:
            sessions = {self.my_sid} | live
            for name in os.listdir("/proc"):
                if not name.isdigit():
                    continue
                pid = int(name)
                if pid in (1, self.me) or pid in live:
                    continue
                sid = session_of(pid)
                if sid is not None and sid not in sessions:
                    kill(pid)
        else:
            for pid in self.children():
                if pid not in live:
                    kill(pid)

    def children(self):
        if self.kids is not None:
            try:
                listed = os.pread(self.kids, 1 << 16, 0)
                if len(listed) < 1 << 16:
                    return [int(word) for word in listed.split()]
            except (OSError, ValueError):
                pass
        return children(self.me)

    def feed_fifos(self):
        for run in self.runs.values():
            run.fifos = [f for f in run.fifos if not feed(run.folder, *f)]

    def stop_all(self):
        if self.server is not None:
            self.server.end()
        for run in list(self.runs.values()):
            kill_group(run.pid)
        deadline = time.monotonic() + 2
        while (self.runs or self.dying) and time.monotonic() < deadline:
            self.reap()
            self.bury()
            time.sleep(0.01)


class Server:
    """The start program, kept running as a server (start.c says how it
    is asked): started at the first run, and again when it has gone."""

    # How long an answer is waited for: a fork of a small process.
    WAIT = 10

    def __init__(self, path):
        self.path = path
        self.sock = None
        self.pid = 0

    def _begin(self):
        mine, theirs = socket.socketpair(socket.AF_UNIX,
                                         socket.SOCK_SEQPACKET)
        try:
            proc = subprocess.Popen(
                [self.path, "--serve", str(theirs.fileno())],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                pass_fds=(theirs.fileno(),))
        except OSError:
            mine.close()
            raise
        finally:
            theirs.close()
        # Reaped by the runner's own wait, not by the Popen object.
        proc.returncode = 0
        mine.settimeout(self.WAIT)
        self.sock = mine
        self.pid = proc.pid

    def lost(self, reaped=False):
        """Lets the server go: killed unless it has been reaped."""
        if self.sock is not None:
            self.sock.close()
            self.sock = None
        if self.pid and not reaped:
            kill(self.pid)
        self.pid = 0

    def end(self):
        pid = self.pid
        self.lost()
        if pid:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass

    def start(self, data, fds):
        """Starts a run's process; returns its id."""
        for _ in range(2):
            if self.sock is None:
                self._begin()
            try:
                socket.send_fds(self.sock, [data], fds)
                answer = self.sock.recv(16)
            except OSError:
                answer = b""
            if len(answer) == 4:
                pid = int.from_bytes(answer, sys.byteorder, signed=True)
                if pid < 0:
                    raise OSError(-pid, os.strerror(-pid))
                return pid
            # Gone, or stuck: a new one takes the run.
            self.lost()
        raise OSError(errno.EAGAIN, "the start program does not answer")


class Cgroups:
    """The cgroups this runner makes its runs in: below each folder the
    grader gave (one for each controller of cgroup v1, or one of v2), a
    cgroup a run, named by a count."""

    def __init__(self, listed):
        self.parents = [(kind, fd) for kind, fd in listed]
        self.numbers = itertools.count()

    def make(self, limits):
        name = "run-%d" % next(self.numbers)
        groups = RunGroups(name)
        try:
            for kind, parent in self.parents:
                groups.add(kind, parent, limits)
        except OSError:
            groups.remove()
            raise
        return groups


# What each kind of cgroup folder holds: its limits, and the files read.
# The memory is capped above the limit, which is measured: at the cap
# the kernel stops the program, but only after taking back what it can
# (the program's own code among it) for seconds; measured, it is stopped
# within POLL of passing the limit, the cap holding what a POLL lets
# through.
LIMIT_FILES = {
    "memory": (("memory cap", "memory.limit_in_bytes"),
               ("memory cap", "memory.memsw.limit_in_bytes")),
    "pids": (("processes", "pids.max"),),
    "v2": (("memory cap", "memory.max"), ("no swap", "memory.swap.max"),
           ("processes", "pids.max")),
}
READ_FILES = {
    "memory": {"oom": "memory.oom_control", "usage": "memory.usage_in_bytes",
               "peak": "memory.max_usage_in_bytes"},
    "pids": {"pids": "pids.events"},
    "cpuacct": {"cpu": "cpuacct.usage"},
    "v2": {"oom": "memory.events", "usage": "memory.current",
           "peak": "memory.peak", "pids": "pids.events", "cpu": "cpu.stat"},
}
# The folder whose cgroup.procs lists the run's processes.  It is opened
# for each look: cgroup v1 keeps the list an open file first read, for
# as long as it is read again.
PROCS = ("pids", "v2")


def memory_cap(limit):
    return limit + max(limit // 2, 64 * MIB)


class RunGroups:
    """One run's cgroups: joined by its first process, read while it
    runs, emptied and removed when it ends."""

    def __init__(self, name):
        self.name = name
        self.made = []
        self.joins = []
        self.files = {}
        self.procs = None
        self.gone = False

    def add(self, kind, parent, limits):
        os.mkdir(self.name, 0o755, dir_fd=parent)
        self.made.append(parent)
        folder = os.open(self.name, os.O_RDONLY | os.O_DIRECTORY
                         | os.O_CLOEXEC, dir_fd=parent)
        try:
            for what, name in LIMIT_FILES.get(kind, ()):
                if what == "no swap":
                    value = 0
                elif what == "memory cap":
                    value = limits.get("memory")
                    if value is None:
                        continue
                    value = memory_cap(value)
                else:
                    value = limits.get(what)
                if value is None:
                    continue
                try:
                    fd = os.open(name, os.O_WRONLY | os.O_CLOEXEC,
                                 dir_fd=folder)
                except FileNotFoundError:
                    # Swap is not counted, or not there.
                    continue
                try:
                    os.write(fd, str(int(value)).encode())
                finally:
                    os.close(fd)
            for what, name in READ_FILES.get(kind, {}).items():
                try:
                    self.files[what] = os.open(
                        name, os.O_RDONLY | os.O_CLOEXEC, dir_fd=folder)
                except FileNotFoundError:
                    pass
            self.joins.append(os.open("cgroup.procs",
                                      os.O_WRONLY | os.O_CLOEXEC,
                                      dir_fd=folder))
            if kind in PROCS:
                self.procs, folder = folder, None
        finally:
            if folder is not None:
                os.close(folder)

    def joined(self):
        """The run's process is in: the ends it joined by are closed."""
        for fd in self.joins:
            close(fd)
        self.joins = []

    def _read(self, what):
        fd = self.files.get(what)
        if fd is None:
            return b""
        try:
            return os.pread(fd, 1 << 16, 0)
        except OSError:
            return b""

    def _field(self, what, name):
        for line in self._read(what).splitlines():
            words = line.split()
            if len(words) == 2 and words[0] == name:
                return int(words[1])
        return 0

    def out_of_memory(self, limit, ended=False):
        """Whether the run went past `limit`: now, or, once it has ended,
        at any time."""
        if self._field("oom", b"oom_kill") > 0:
            return True
        held = self.peak() if ended else self._number("usage")
        return held > limit

    def past_processes(self):
        return self._field("pids", b"max") > 0

    def _number(self, what):
        try:
            return int(self._read(what) or 0)
        except ValueError:
            return 0

    def peak(self):
        return self._number("peak")

    def cpu(self):
        """Seconds of CPU time of all the run's processes."""
        if "cpu" not in self.files:
            return 0.0
        text = self._read("cpu")
        if text.startswith(b"usage_usec"):
            return self._field("cpu", b"usage_usec") / 1e6
        try:
            return int(text) / 1e9
        except ValueError:
            return 0.0

    def pids(self):
        if self.procs is None:
            return []
        try:
            fd = os.open("cgroup.procs", os.O_RDONLY | os.O_CLOEXEC,
                         dir_fd=self.procs)
        except OSError:
            return []
        try:
            return [int(word) for word in os.read(fd, 1 << 20).split()]
        except (OSError, ValueError):
            return []
        finally:
            os.close(fd)

    def kill(self):
        """Kills every process in the run's cgroups: those that left its
        session or process group too."""
        for _ in range(8):
            pids = self.pids()
            if not pids:
                return
            for pid in pids:
                kill(pid)

    def remove(self):
        """Removes the cgroups; tells whether they are gone (a process on
        its way out still holds them)."""
        if self.gone:
            return True
        self.joined()
        self.kill()
        left = []
        for parent in self.made:
            try:
                os.rmdir(self.name, dir_fd=parent)
            except FileNotFoundError:
                pass
            except OSError:
                left.append(parent)
        self.made = left
        if left:
            return False
        for fd in self.files.values():
            close(fd)
        self.files = {}
        if self.procs is not None:
            close(self.procs)
            self.procs = None
        self.gone = True
        return True


class Past:
    """A limit passed in a place the runs share (/tmp, say), and what was
    measured there, where anything was."""

    def __init__(self, measured=None, where=""):
        self.measured = measured
        self.where = where


def verdict(name, value, found):
    """A limit's verdict as the report sends it: its name and value, what
    was measured (None: the kernel's count alone) and where ("": in the
    run's own)."""
    if isinstance(found, Past):
        measured, where = found.measured, found.where
    else:
        measured = None if found is True else found
        where = ""
    return {"limit": name, "value": value, "measured": measured,
            "where": where}


def make_folder(base, numbers):
    """Makes a run's folder, named by the next of `numbers`: a name that
    a program took first is passed over.  The names are all of one
    length, as the run's HOME names its folder: a longer environment
    would move what lies on the program's stack."""
    for number in numbers:
        folder = os.path.join(base, "run-%08d" % number)
        try:
            os.mkdir(folder, 0o700)
        except FileExistsError:
            continue
        os.chmod(folder, 0o755)
        return folder


def remove_empty(folder):
    """Removes a folder if it is empty; tells whether it did."""
    try:
        os.rmdir(folder)
        return True
    except OSError:
        return False


def make_files(folder, files):
    """Makes a run's files; returns the named pipes still to feed, each
    as (name, data, inode)."""
    fifos = []
    for name, kind, data in files:
        path = os.path.join(folder, name)
        if kind == "dir":
            os.mkdir(path)
        elif kind == "fifo":
            os.mkfifo(path, 0o644)
            fifos.append((name, data.encode("latin-1"),
                          os.lstat(path).st_ino))
        else:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL
                         | os.O_NOFOLLOW, 0o644)
            try:
                os.write(fd, data.encode("latin-1"))
            finally:
                os.close(fd)
    return fifos


def feed(folder, name, data, inode):
    """Writes a named pipe's data once a reader has it open; tells whether
    that is done.  Only the pipe made for the run is written: a program
    that put something else in its place gets nothing."""
    try:
        fd = os.open(os.path.join(folder, name),
                     os.O_WRONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
    except OSError as error:
        return error.errno != errno.ENXIO
    try:
        info = os.fstat(fd)
        if stat.S_ISFIFO(info.st_mode) and info.st_ino == inode:
            os.write(fd, data)
    except OSError:
        pass
    finally:
        os.close(fd)
    return True


def descendants(root):
    found, todo = [], [root]
    while todo and len(found) < 4096:
        pid = todo.pop()
        found.append(pid)
        todo += children(pid)
    return found


def children(pid):
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(word) for word in f.read().split()]
        except (OSError, ValueError):
            pass
    return found


def usage_of(pid):
    """(resident pages, clock ticks of CPU time) of a process: its own
    time and that of the children it reaped."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()
        return int(fields[21]), sum(int(word) for word in fields[11:15])
    except (OSError, ValueError, IndexError):
        return 0, 0


def run_files(pids):
    """How many files a run holds open: the standard streams once, and
    every other descriptor of each of its processes (a child's copies of
    the streams are the same files, which a crowd of processes holds
    without opening any)."""
    return 3 + sum(max(0, open_files(pid) - 3) for pid in pids)


def open_files(pid):
    """How many descriptors a process has open."""
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


def session_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[3])
    except (OSError, ValueError, IndexError):
        return None


def full(place):
    """Tells a file system of a set size with less than 1 MiB left."""
    try:
        info = os.statvfs(place)
    except OSError:
        return False
    return info.f_blocks > 0 and info.f_bavail * info.f_frsize < MIB


def folder_size(folder):
    """The bytes a folder's files take, every entry counted: a run can
    make only as many as its time and memory let it."""
    total, todo = 0, [folder]
    while todo:
        try:
            entries = list(os.scandir(todo.pop()))
        except OSError:
            continue
        for entry in entries:
            try:
                info = entry.stat(follow_symlinks=False)
            except OSError:
                continue
            total += info.st_blocks * 512
            if stat.S_ISDIR(info.st_mode):
                todo.append(entry.path)
    return total


def remove(path, device=None):
    """Removes a file or folder whatever a program did to its modes, never
    going into another file system: a folder of the machine's shown in the
    sandbox under /tmp stays as it is.  A program may leave folders deeper
    than any recursion goes, or a path longer than any call takes: each
    folder's folders are moved up into the top one before it is removed,
    so no call goes more than two folders down and none recurses."""
    try:
        info = os.lstat(path)
    except OSError:
        return
    if device is None:
        device = info.st_dev
    if info.st_dev != device:
        return
    if not stat.S_ISDIR(info.st_mode):
        try:
            os.unlink(path)
        except OSError:
            pass
        return
    top = open_folder(path)
    if top is not None:
        try:
            empty_folder(top, device)
        finally:
            os.close(top)
    try:
        os.rmdir(path)
    except OSError:
        pass


# The most of a kept folder's entries handed back: a compiler writes a
# few files there.
HANDED_BACK = 1000


def hand_back(path):
    """Gives this runner's user what a run of a user of its own made in
    the kept folder `path`, so that the grader, which keeps it, may read
    and remove it: never through a link, nor into another file system."""
    me, group = os.getuid(), os.getgid()
    flags = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        top = os.open(path, flags)
    except OSError:
        return
    device = os.fstat(top).st_dev
    folders, left = [top], HANDED_BACK
    while folders:
        fd = folders.pop()
        try:
            os.fchown(fd, me, group)
            names = os.listdir(fd)
        except OSError:
            names = []
        for name in names[:left]:
            left -= 1
            try:
                info = os.stat(name, dir_fd=fd, follow_symlinks=False)
                if info.st_dev != device:
                    continue
                if stat.S_ISDIR(info.st_mode):
                    folders.append(os.open(name, flags, dir_fd=fd))
                else:
                    os.chown(name, me, group, dir_fd=fd,
                             follow_symlinks=False)
            except OSError:
                pass
        os.close(fd)


def open_folder(name, at=None):
    """A folder opened to be emptied, made ours to list and change first;
    None when it cannot be, or is a link.  Its mode is changed through
    what was opened, never through its name, which a link may take."""
    flags = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        fd = os.open(name, flags, dir_fd=at)
    except PermissionError:
        fd = None
    except OSError:
        return None
    if fd is None:
        try:
            handle = os.open(name, os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW
                             | os.O_CLOEXEC, dir_fd=at)
        except OSError:
            return None
        try:
            os.chmod("/proc/self/fd/%d" % handle, 0o700)
            fd = os.open(".", flags, dir_fd=handle)
        except OSError:
            return None
        finally:
            os.close(handle)
    try:
        os.fchmod(fd, 0o700)
    except OSError:
        pass
    return fd


def empty_folder(top, device):
    """Empties the open folder `top`: its files go, and each folder in it
    has its own folders moved up beside it and its files removed, and
    goes; until nothing more can go."""
    names = itertools.count()
    while True:
        gone = 0
        try:
            listed = os.listdir(top)
        except OSError:
            return
        for name in listed:
            try:
                info = os.stat(name, dir_fd=top, follow_symlinks=False)
            except OSError:
                continue
            if info.st_dev != device:
                continue
            if not stat.S_ISDIR(info.st_mode):
                gone += unlinked(name, top)
                continue
            inner = open_folder(name, top)
            if inner is None:
                continue
            try:
                inside = os.listdir(inner)
            except OSError:
                inside = []
            for below in inside:
                try:
                    kind = os.stat(below, dir_fd=inner,
                                   follow_symlinks=False)
                except OSError:
                    continue
                if kind.st_dev != device:
                    continue
                if not stat.S_ISDIR(kind.st_mode):
                    gone += unlinked(below, inner)
                    continue
                # A free name in the top folder: one a program made may
                # be there already.  A folder is moved only when it may
                # be written, as its ".." changes.
                opened = False
                for _ in range(1000):
                    try:
                        os.rename(below, "%d.gone" % next(names),
                                  src_dir_fd=inner, dst_dir_fd=top)
                        gone += 1
                        break
                    except PermissionError:
                        fd = None if opened else open_folder(below, inner)
                        if fd is None:
                            break
                        os.close(fd)
                        opened = True
                    except OSError as error:
                        if error.errno not in (errno.EEXIST, errno.ENOTEMPTY,
                                               errno.ENOTDIR, errno.EISDIR):
                            break
            os.close(inner)
            try:
                os.rmdir(name, dir_fd=top)
                gone += 1
            except OSError:
                pass
        if not gone:
            return


def unlinked(name, at):
    try:
        os.unlink(name, dir_fd=at)
        return 1
    except OSError:
        return 0


def empty(place, before):
    """Removes from a shared folder what was not there at the start."""
    try:
        names = os.listdir(place)
    except OSError:
        return
    for name in names:
        if name not in before:
            remove(os.path.join(place, name),
                   os.lstat(place).st_dev)


# The system calls that read a descriptor, by the machine's name: a
# program blocked in one of them on descriptor 0 waits for its input.
READ_CALLS = {"x86_64": {0, 17, 19, 295}, "aarch64": {63, 65, 67, 69}}
FIONREAD = 0x541B


def reading(run):
    """Whether the run's program waits for more input: blocked reading its
    standard input, with nothing left unread there.  None where this
    cannot be told (another machine, a program this runner may not look
    into), so that the grader waits for it as for any program."""
    calls = READ_CALLS.get(os.uname().machine)
    if calls is None or run.stdin is None:
        return None
    try:
        with open("/proc/%d/syscall" % run.pid, "rb") as f:
            words = f.read().split()
        left = bytearray(4)
        fcntl.ioctl(run.stdin, FIONREAD, left, True)
    except (OSError, ValueError):
        return None
    if not words or not words[0].isdigit():
        # "running", or the kernel's "-1" for a process between calls.
        return False
    try:
        number, fd = int(words[0]), int(words[1], 16)
    except (IndexError, ValueError):
        return False
    return number in calls and fd == 0 and not any(left)


def kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except OSError:
        pass


def kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass


def close(fd):
    try:
        os.close(fd)
    except OSError:
        pass


def main():
    settings = json.loads(sys.argv[1])
    libc = ctypes.CDLL(None, use_errno=True)
    # Neither traced nor read through /proc by the programs it starts,
    # which may run as the same user; and the parent of all they leave.
    libc.prctl(PR_SET_DUMPABLE, 0, 0, 0, 0)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    sock = socket.socket(fileno=settings["socket"])
    Warden(settings, sock).loop()


if __name__ == "__main__":
    main()
