"""Opens a file a student handed in, and nothing else: a plain file only,
never through a link, never waiting on a named pipe or a device."""

import os
import stat


def open_plain(path):
    """(descriptor, stat) of the plain file at `path`, open for reading;
    (None, None) when it is a link, a named pipe, a device or a folder, or
    cannot be opened.  The caller closes the descriptor."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return None, None
    try:
        info = os.fstat(fd)
    except OSError:
        info = None
    if info is None or not stat.S_ISREG(info.st_mode):
        os.close(fd)
        return None, None
    return fd, info
