"""The grader's cache: what the grader builds for itself (the start
program, the driver's object, the catalogue's programs), kept between its
runs in ~/.cache/fixed-arrays-grader/, each entry made once a run, by one
grader at a time, and checked against its stamp before it is used; and
the folders the grader makes for its own work, removed at its end or when
it is stopped."""

import atexit
import contextlib
import fcntl
import json
import os
import stat
import tempfile
import threading

import runner as runner_code
from ids import subordinate_ids

# Folders made for builds, removed if the grader is stopped.
_folders = set()
_folders_lock = threading.Lock()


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
            own = tempfile.mkdtemp(prefix="." + name + ".run-", dir=cache)
            track(own)
            _for_run.append(own)
            os.rename(work, own)
            placed = own
            return own, ""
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


def track(folder):
    """Counts a folder made for a build as one to remove if the grader is
    stopped."""
    with _folders_lock:
        _folders.add(folder)


def untrack(folder):
    with _folders_lock:
        _folders.discard(folder)


def tracked():
    """The folders made for builds that a stop removes."""
    with _folders_lock:
        return list(_folders)


def remove(path):
    """Removes a folder the grader made, whatever a program left in it:
    folders deeper than Python's recursion goes, paths longer than one
    call takes, modes taken away."""
    runner_code.remove(path)
