"""The grader's cgroups: where the machine lets the grader make cgroups (as
root, or in a delegated cgroup v2 subtree), each run gets one, below a
cgroup of this grader's made below the one it runs in and removed when
it ends (on cgroup v2, where its own cgroup hands on no controllers but
holds only the grader, the grader moves itself below first, and back at
its end); elsewhere the runner adds up what the run's processes hold
(limits.LIMITS says what each limit is)."""

import fcntl
import os
import signal
import threading
import time

# The folder of leases every grader on the machine sees (whatever its
# process id, which graders in pid namespaces of their own share): the
# users' blocks (sandbox.Users) and the cgroups' of each grader.
LEASES = "/run/fixed-arrays-grader"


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
