"""The ids root has given a user to map (/etc/subuid and /etc/subgid):
where the grader is not root, its runs in the sandbox are users of these,
and the grader's own folders must be open to them."""

import os
import pwd
import shutil

# Where the grader is not root, its runs get users of their own from the
# ids root has given its user in these files (NAME_OR_UID:FIRST:COUNT),
# mapped by newuidmap and newgidmap into one user namespace of the
# grader's, at 1 and up (0 there is the grader's own user); fewer ids
# than SUBORDINATE_LEAST are not used.
SUBORDINATE = ("/etc/subuid", "/etc/subgid")
SUBORDINATE_LEAST = 256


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
