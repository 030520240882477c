"""Finds each program in a student's folder, named as students name them.

A program NAME is a built file NAME (or NAME.exe), or a source NAME.cpp;
the names are matched loosely: case, blanks, "-" and "_" aside, a copy's
" (1)" dropped, .cpp, .cc, .cxx or .c++ in any case.  A main.cpp, or the
only source, of a folder named after the program is that program's; and a
source that matches no program's name is taken for the one whose words it
holds (the table's SAYS), when only one program's are there, or else
whose routines it names (interfaces.py's table of routines).  A source
that none of these claim is built and run by checking.py on the first
case of each program still missing, and is taken for the one whose output
it prints (by_output).

A source may also be named in a longer name ("Lab 7 - Array Show.cpp"),
or handed in as text (".cpp.txt", ".txt") that holds C++, which is built
as the source it is.  A source saved as UTF-16 with its byte order mark
(as Visual Studio and Notepad may save one) is read as the text it is.  What an operating system adds (__MACOSX/, ._NAME,
.DS_Store, Thumbs.db, desktop.ini) is passed over, and so is a ".cpp"
that is not text.  A document named after a program (".docx", ".pdf")
is named in the program's "missing" note.

Of a built program and its source in one folder, the built one is checked
unless it cannot run here (not executable, or built for another system)
or is older than its source.  Of two copies in different folders, the
newest is checked and the others are named.
"""

import os
import re

import interfaces
from case import forgiven, load_table
from handed import as_utf8, head_of, is_text, open_plain, os_made
from programs import PROGRAMS
from showing import name as shown

SKIPPED_FOLDERS = ("__pycache__",)
SOURCE_ENDINGS = (".cpp", ".cc", ".cxx", ".c++")
# How many folders down a student's programs are looked for, and in how
# many folders at the most.
DEPTH = 6
WALKED = 5000
# How much of a source is read to look for a program's words.
READ_CAP = 1 << 20
# How many of the files looked at a "missing" note names.
NAMED = 8
# What a document a student may hand in instead of a source ends with.
DOCUMENT_ENDINGS = (".docx", ".doc", ".pdf", ".odt", ".rtf", ".pages")
TEXT_ENDING = ".txt"
# How many sources that no name, words or routines claim a student's
# folder may have built and run to see which missing program each prints:
# each costs a compile and a run on each missing program's input.
RUN_AT_MOST = 3
# What a text file must hold to be taken for C++.
CPP_WORDS = (re.compile(rb"^[ \t]*#[ \t]*include\b", re.M),
             re.compile(rb"\bmain[ \t]*\("))
BOM = b"\xef\xbb\xbf"
TEXT_SOURCE = ", a text file that holds C++, graded as the source it is"
COPY = re.compile(r"(\s*\(\d+\)|\s*-\s*copy(\s*\(\d+\))?)$", re.I)


def loose(name):
    """A file's or folder's name as it is compared: no ending, no copy's
    number, no case, and no blanks, "-", "_" or "."."""
    if name.lower().endswith(TEXT_ENDING):
        # flat_rate_pay.cpp.txt: a source saved as text.
        name = name[:-len(TEXT_ENDING)]
    stem, ending = os.path.splitext(name)
    if ending.lower() in SOURCE_ENDINGS + (".exe",):
        name = stem
    name = COPY.sub("", name)
    return re.sub(r"[\s_.-]+", "", name).casefold()


def is_source(name):
    """Whether a file is a source: by its name, or a text file (.txt) at
    that path that holds C++."""
    if name.lower().endswith(SOURCE_ENDINGS):
        return True
    return name.lower().endswith(TEXT_ENDING) and holds_cpp(name)


def holds_cpp(path):
    """Whether a plain file is text that holds a C++ program."""
    head = as_utf8(head_of(path, READ_CAP))
    if head is not None and head.startswith(BOM):
        # Notepad may save a file with a byte order mark, which g++ takes
        # but which would hide the #include of the first line.
        head = head[len(BOM):]
    return is_text(head) and all(w.search(head) for w in CPP_WORDS)


def named_in(name):
    """The program whose name a file's longer name holds, as names are
    compared ("Lab 7 - Array Show.cpp" holds array_show's), when it holds
    exactly one program's; else None."""
    stem = loose(name)
    for ending in DOCUMENT_ENDINGS:
        if name.lower().endswith(ending):
            stem = loose(name[:-len(ending)])
    if stem in LOOSE_PROGRAMS:
        return PROGRAMS[[loose(p) for p in PROGRAMS].index(stem)]
    held = [p for p in PROGRAMS if loose(p) in stem]
    return held[0] if len(held) == 1 else None


class Folder:
    """What a walk of a student's folders found: sources and other files,
    as paths, and what each program's candidates are."""

    def __init__(self, folders, place=shown):
        self.folders = list(folders)
        # How a path is named in a note: a folder the grader unpacked a
        # zip into is removed at its end, so its files are named by the
        # zip and the path inside it.
        self.place = place
        self.sources = []
        self.files = []
        # Files named as sources that are not text (a built program, or a
        # system's metadata under another name).
        self.not_text = []
        for top in folders:
            self._walk(top)
        self._said = {}
        self._routines = {}
        self._main = {}
        # The sources known by what they print (by_output): path to
        # (program, how it was found).
        self.ran = {}

    def _walk(self, top):
        walked = 0
        for root, dirs, files in os.walk(top):
            walked += 1
            if walked > WALKED:
                break
            depth = os.path.relpath(root, top).count(os.sep) + (root != top)
            dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                             and d not in SKIPPED_FOLDERS
                             and not os_made(d)) \
                if depth < DEPTH else []
            for name in sorted(files):
                if os_made(name):
                    continue
                path = os.path.join(root, name)
                if name.lower().endswith(SOURCE_ENDINGS):
                    # A link, a device or a pipe is kept, for the build to
                    # name; a plain file must be text.
                    head = head_of(path)
                    if head is None or is_text(head):
                        self.sources.append(path)
                    else:
                        self.not_text.append(path)
                elif is_source(path):
                    self.sources.append(path)
                elif not name.startswith("."):
                    self.files.append(path)

    def holds_words(self, path):
        """The programs whose words (SAYS) a source holds, read once (a
        link or a device is not).  Only that is kept, not the text: a
        folder may hold a hundred sources of a megabyte each."""
        if path not in self._said:
            text = read_text(path)
            self._said[path] = tuple(p for p in PROGRAMS
                                     if SAYS.get(p) and SAYS[p] in text)
            self._routines[path] = routines_of(text)
            self._main[path] = MAIN.search(text) is not None
        return self._said[path]

    def names_routines(self, path):
        """The program a source that holds no program's words is known
        by, from the routines it names (routines_of); None for none."""
        if self.holds_words(path):
            return None
        return self._routines[path]

    def has_main(self, path):
        """Whether a source's text has a main: a program, not a part of
        one."""
        self.holds_words(path)
        return self._main[path]


def find(folders, program, launcher=False, found=None):
    """(path, notes) for the program in the student's folders; path is None
    when it is not there, and then the notes say what was looked at.  A
    Folder already walked may be given."""
    found = found or Folder(folders)
    return choose(found, program, launcher)


def candidates(found, program):
    """(path, how) for each file that may be the program: how is "" for
    its own name, else how it was recognised."""
    want = loose(program)
    named_sources = set()
    out = []
    for path in found.sources:
        name = os.path.basename(path)
        if loose(name) in LOOSE_PROGRAMS:
            named_sources.add(path)
            if loose(name) == want:
                out.append((path, "" if name == program + ".cpp"
                            else "by its name"))
        elif named_in(name):
            named_sources.add(path)
            if named_in(name) == program:
                out.append((path, "by its name"))
    by_folder = {}
    for path in found.sources:
        by_folder.setdefault(os.path.dirname(path), []).append(path)
    for folder, paths in by_folder.items():
        unnamed = [p for p in paths if p not in named_sources]
        mains = [p for p in unnamed if loose(os.path.basename(p)) == "main"]
        pick = mains[0] if len(mains) == 1 else (
            unnamed[0] if len(unnamed) == 1 and len(paths) == 1 else None)
        if pick is None:
            continue
        place = os.path.basename(folder)
        above = os.path.basename(os.path.dirname(folder))
        for label in (place, above):
            if loose(label) == want:
                out.append((pick, "as %s of the folder %s" % (
                    shown(os.path.basename(pick)), shown(label))))
                named_sources.add(pick)
                break
            if loose(label) in LOOSE_PROGRAMS:
                named_sources.add(pick)
                break
    for path in found.sources:
        if path in named_sources:
            continue
        if found.holds_words(path) == (program,):
            out.append((path, "by its words (%r)" % SAYS[program]))
        elif found.names_routines(path) == program:
            out.append((path, "by the routines it names (%s)" % ", ".join(
                ROUTINES[program])))
        elif found.ran.get(path, (None,))[0] == program:
            out.append((path, found.ran[path][1]))
    for path in found.files:
        name = os.path.basename(path)
        if loose(name) == want and os.path.splitext(name)[1].lower() in (
                "", ".exe"):
            out.append((path, "" if name in (program, program + ".exe")
                        else "by its name"))
    return [(p, h + TEXT_SOURCE if p.lower().endswith(TEXT_ENDING) else h)
            for p, h in out]


def unclaimed(found):
    """The sources with a main that are no program's candidate, by name,
    folder, words or routines, in the order walked: those that only what
    they print may tell."""
    claimed = set()
    for program in PROGRAMS:
        claimed.update(path for path, _ in candidates(found, program))
    return [p for p in found.sources
            if p not in claimed and found.has_main(p)]


def first_inputs(missing):
    """The first cases of the programs `missing`, one for each input:
    what a source that nothing else claims is run on.  Five programs read
    nothing, so their first cases are one run."""
    cases = []
    for program in missing:
        case = FIRSTS[program]
        if not any(same_input(case, other) for other in cases):
            cases.append(case)
    return cases


def same_input(a, b):
    return (a.stdin, a.files) == (b.stdin, b.files)


def by_output(printed, missing):
    """(program, how it was found) for the missing program that a source
    is by what it printed, or None.  `printed` is (case, bytes printed)
    for each case of first_inputs, None for a run stopped by a limit.
    The output is held to the first case of every program given that
    input, found or not: it must be one program's exactly, or, where it
    is none's, near one program's alone (but for blanks, the line breaks
    at its end or the case of its letters, as a near miss is); and that
    program must be missing.  Else it is no guess of a program's."""
    exact, near = [], []
    for case, out in printed:
        if out is None:
            continue
        for program in PROGRAMS:
            first = FIRSTS[program]
            if not same_input(first, case):
                continue
            want = first.stdout.encode("utf-8")
            ways = forgiven(want, out)
            if ways == []:
                exact.append(program)
            elif ways:
                near.append((program, ways))
    said = "by what it prints (its output on the case %r"
    if exact:
        if len(exact) == 1 and exact[0] in missing:
            return exact[0], said % FIRSTS[exact[0]].name + ")"
        return None
    if len(near) == 1 and near[0][0] in missing:
        program, ways = near[0]
        return program, said % FIRSTS[program].name + ", differing only " \
            "in %s)" % " and ".join(ways)
    return None


def choose(found, program, launcher):
    """The one candidate to check, with notes on how it was found and on
    what was passed over."""
    notes = []
    options = candidates(found, program)
    if not options:
        return None, unreadable(found, program) + [
            missing_note(found, program)]
    # In one folder, a built program and its source are one program.
    by_folder = {}
    for path, how in options:
        by_folder.setdefault(os.path.dirname(path), []).append((path, how))
    picked = []
    for folder, here in sorted(by_folder.items()):
        built = [(p, h) for p, h in here if not is_source(p)]
        sources = [(p, h) for p, h in here if is_source(p)]
        chosen = None
        for path, how in built:
            why = cannot_run(path, launcher)
            if why and sources:
                notes.append("%s %s: its source %s is checked" % (
                    found.place(path), why, shown(os.path.basename(
                        sources[0][0]))))
                continue
            if sources and mtime(path) < mtime(sources[0][0]):
                notes.append("%s is older than %s: the source is checked"
                             % (found.place(path), shown(os.path.basename(
                                 sources[0][0]))))
                continue
            chosen = (path, how)
            break
        if chosen is None and sources:
            chosen = newest(sources)
        if chosen is None:
            chosen = built[0]
        picked.append(chosen)
    # A copy that can run, or a source, before one that cannot run here.
    runnable = [(p, h) for p, h in picked
                if is_source(p) or not cannot_run(p, launcher)]
    path, how = newest(runnable or picked)
    if how:
        notes.insert(0, "found %s, %s" % (found.place(path), how))
    others = [p for p, _ in picked if p != path]
    if others:
        notes.append("also found, not checked: %s" % ", ".join(
            "%s (%s)" % (found.place(p), ("it " + cannot_run(p, launcher))
                         if not is_source(p) and cannot_run(p, launcher)
                         else "older") for p in others))
    return path, notes


def newest(options):
    return max(options, key=lambda option: (mtime(option[0]), option[0]))


def mtime(path):
    try:
        return os.lstat(path).st_mtime
    except OSError:
        return 0.0


def cannot_run(path, launcher):
    """Why a built file cannot run here, or "" when it may."""
    fd, info = open_plain(path)
    if fd is None:
        return ""
    try:
        head = os.read(fd, 20)
    except OSError:
        return ""
    finally:
        os.close(fd)
    if head[:2] == b"MZ":
        return "" if launcher else "is a Windows program"
    if head[:4] in (b"\xcf\xfa\xed\xfe", b"\xce\xfa\xed\xfe",
                    b"\xca\xfe\xba\xbe"):
        return "is a macOS program"
    if head[:4] == b"\x7fELF" and len(head) >= 20 and \
            int.from_bytes(head[18:20], "little") != ELF_MACHINE:
        return "is built for another processor"
    if not info.st_mode & 0o111:
        return "is not executable"
    return ""


def this_machine():
    """The ELF machine number of this system, read from the Python that
    runs the grader."""
    try:
        with open("/proc/self/exe", "rb") as f:
            head = f.read(20)
        return int.from_bytes(head[18:20], "little")
    except OSError:
        return 0


ELF_MACHINE = this_machine()


def missing_note(found, program):
    """What a "missing" says: where the program was looked for and what
    was found there instead."""
    seen = [os.path.basename(p) for p in found.sources + found.not_text] + [
        os.path.basename(p) for p in found.files
        if os.path.splitext(p)[1].lower() in (
            "", ".exe", TEXT_ENDING) + DOCUMENT_ENDINGS]
    text = "no %s, %s.exe or %s.cpp in %s or up to %d folders below it, " \
        "in any spelling" % (program, program, program, " or ".join(
            found.place(f) for f in found.folders), DEPTH)
    if seen:
        named = sorted(set(seen))
        text += "; looked at %s%s" % (", ".join(shown(n) for n in
                                                named[:NAMED]),
                                       ", ..." if len(named) > NAMED else "")
    return text


def unreadable(found, program):
    """What was handed in under the program's name that cannot be built: a
    document, a text file without C++, a ".cpp" that is not text."""
    said = []
    for path in found.not_text:
        if named_in(os.path.basename(path)) == program:
            said.append("%s is not text, so it was not taken for a source: "
                        "ask for the .cpp" % shown(os.path.basename(path)))
    for path in found.files:
        name = os.path.basename(path)
        ending = [e for e in DOCUMENT_ENDINGS + (TEXT_ENDING,)
                  if name.lower().endswith(e)]
        if not ending or named_in(name) != program:
            continue
        if ending[0] == TEXT_ENDING:
            said.append("%s: handed in as a .txt that holds no C++ program: "
                        "ask for the .cpp" % shown(name))
        else:
            said.append("%s: handed in as a %s, which the grader cannot "
                        "read: ask for the .cpp" % (shown(name), ending[0]))
    return said


def read_text(path):
    """The first READ_CAP bytes of a plain file, as text (UTF-16 with its
    byte order mark read as such)."""
    fd, _ = open_plain(path)
    if fd is None:
        return ""
    try:
        data = os.read(fd, READ_CAP)
    except OSError:
        return ""
    finally:
        os.close(fd)
    return as_utf8(data).decode("utf-8", "replace")


LOOSE_PROGRAMS = {loose(p) for p in PROGRAMS}
SAYS = {p: getattr(load_table(p), "SAYS", None) for p in PROGRAMS}
ROUTINES = {p: interfaces.named(p) for p in PROGRAMS}
FIRSTS = {p: load_table(p).CASES[0] for p in PROGRAMS}
MAIN = re.compile(r"\bmain\s*\(")


def routines_of(text):
    """The program whose routines a source's text names (each followed by
    "("), where it is one program's alone: a program whose routines
    another's source names too (array_double's showValues) gives way to
    that other; None when none or two fit, or the text has no main."""
    if not MAIN.search(text):
        return None
    fits = [p for p in PROGRAMS if ROUTINES[p] and all(
        re.search(r"\b%s\s*\(" % name, text) for name in ROUTINES[p])]
    fits = [p for p in fits if not any(
        set(ROUTINES[p]) < set(ROUTINES[q]) for q in fits)]
    return fits[0] if len(fits) == 1 else None
