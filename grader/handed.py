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


# What operating systems add beside a student's files, never the student's
# work: a Mac's zip keeps each file's metadata in __MACOSX/ and in ._NAME
# files (AppleDouble, binary, named like the file they describe), Finder
# leaves .DS_Store, Explorer Thumbs.db and desktop.ini.
OS_MADE = ("__macosx", ".ds_store", "thumbs.db", "desktop.ini")


def os_made(name):
    """Whether a file's or folder's name is one an operating system adds."""
    low = name.lower()
    return low.startswith("._") or low in OS_MADE


# How much of a file is read to tell text from a document or a program.
TEXT_HEAD = 8192


def head_of(path, size=TEXT_HEAD):
    """The first bytes of a plain file, or None when it is not one."""
    fd, _ = open_plain(path)
    if fd is None:
        return None
    try:
        return os.read(fd, size)
    except OSError:
        return None
    finally:
        os.close(fd)


# Visual Studio may save a source as UTF-16, with the byte order mark that
# tells its order: (mark, codec).  Without a mark, UTF-16 is not told apart
# from a built program.
UTF16 = ((b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be"))


def as_utf8(data):
    """A source's bytes as the compiler and the grader read them: UTF-16
    with its byte order mark made UTF-8 (a character that cannot be read,
    a half pair cut off at the end of what was read, made U+FFFD); any
    other bytes as they are."""
    if data is None:
        return None
    for mark, codec in UTF16:
        if data.startswith(mark):
            return data[len(mark):].decode(codec, "replace").encode("utf-8")
    return data


def is_text(data):
    """Whether bytes are text: a NUL byte is in no source, and in nearly
    every built program, document and metadata file.  UTF-16 with a byte
    order mark is text when it holds no NUL character."""
    return data is not None and b"\0" not in as_utf8(data)
