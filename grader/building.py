"""Builds a student's program from its source with the README's command:
g++, C++17, the README's warning options.  An array_show or array_double
that includes show_values.h also gets showValues, from the student's
show_values.cpp when there is one, else from array_passing/common/.
Visual Studio's precompiled header (pch.h, stdafx.h) that a source
includes and the student did not hand in is taken for empty, and a source
saved as UTF-16 with its byte order mark is compiled as UTF-8.

The compiler never reads the student's folder itself: the sources and
headers in it (regular files of a bounded size, no links, no devices or
named pipes) are copied first, and the compiler sees that copy, in the
sandbox at the folder's own path, with nothing else of the machine but the
system and array_passing/common/, under limits of time and memory of its
own."""

import os
import re
import shutil
import stat
import subprocess
import tempfile

import running
from cache import track, untrack
from limits import COMPILER_LIMITS
from finding import loose
from handed import as_utf8, head_of, is_text, open_plain, os_made
from showing import plain, stopped_words

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMON = os.path.join(TOP, "array_passing", "common")
WITH_SHOW_VALUES = ("array_show", "array_double")
# What a source's main is renamed to where its routines are checked on
# their own, so that the driver's main starts the program.
RENAMED_MAIN = "grader_student_main"
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic"]
# A run goes on after a report (with ASAN_OPTIONS halt_on_error=0), so that
# its output is still judged: a memory error, or undefined behaviour, costs
# its own share of points.
SANITIZE = ["-fsanitize=address,undefined", "-fsanitize-recover=all",
            "-fno-omit-frame-pointer"]
# What a program leaves unset is filled with the byte 0xFE, so that one
# source prints the same on every machine, in every folder, on every run,
# instead of whatever the stack happens to hold.  The build for valgrind
# leaves it unset, so that memcheck still sees it used.  ZERO_FILL builds
# the same source with zeros in its place: where the two print otherwise,
# the output depends on a value never given.
PATTERN_FILL = ["-ftrivial-auto-var-init=pattern"]
ZERO_FILL = ["-ftrivial-auto-var-init=zero"]
# The compiler's first lines are enough to see what is wrong.
SHOWN_LINES = 30
# The object file g++ makes of each source in its temporary folder, which
# the linker's messages name: a name made anew on every build.
TEMPORARY_OBJECT = re.compile(rb"(?:[^\s:'`]*/)?cc[A-Za-z0-9]{6}\.o\b")
# The line after the linker's "OBJECT: in function" names the source.
OBJECT_SOURCE = rb"%s: in function [^\n]*\n(?:[^\n]*/)?([^/\n:]+?)\.[A-Za-z+]+:\("
COMPILE_TIMEOUT = 60.0
# What is copied of a student's folder for the compiler.
SOURCE_ENDINGS = (".cpp", ".cc", ".cxx", ".c++", ".c", ".h", ".hpp", ".hh",
                  ".hxx", ".h++", ".inl", ".ipp", ".tpp")
SOURCE_CAP = 1 << 20
COPIED_FILES = 2000
TOO_MANY = ("more than %d sources and folders: the rest left out"
            % COPIED_FILES)
COPY_DEPTH = 8
# The precompiled headers a Visual Studio project includes first in every
# source, which hold nothing a program here needs.  One not handed in is
# taken for empty.
PRECOMPILED = re.compile(r"(pch|stdafx)\.h", re.I)
INCLUDE = re.compile(rb'^[ \t]*#[ \t]*include[ \t]*([<"])([^<>"\n]+)[>"]',
                     re.M)
NOT_HANDED_IN = ('"%s" is Visual Studio\'s precompiled header, which was '
                 'not handed in: checked as if it were empty')


class Build:
    """A program built from source into a folder of its own."""

    def __init__(self, program, source, sanitize=False, debug=False,
                 sandbox=None, student=None, fill=None, driver=None):
        self.program = program
        # The grader's driver object the routines are linked with, their
        # main renamed out of the way (routines.py), or None.
        self.driver = driver
        self.sanitize = sanitize
        # The words that fill unset values, or [] (see fill_words).
        self.fill = fill_words(debug) if fill is None else fill
        self.source = os.path.abspath(source)
        root = os.path.abspath(student or os.path.dirname(self.source))
        self.root = root
        self.folder = tempfile.mkdtemp(prefix="grader-build-")
        track(self.folder)
        try:
            self._build(root, sanitize, debug, sandbox)
        except BaseException:
            # Whatever went wrong, the folder is not left behind.
            self.remove()
            raise

    def _build(self, root, sanitize, debug, sandbox):
        program = self.program
        os.chmod(self.folder, 0o755)
        copy = os.path.join(self.folder, "src")
        self.skipped = copy_sources(root, copy)
        self.exe = os.path.join(self.folder, program)
        mine = os.path.join(copy, os.path.relpath(self.source, root))
        if not os.path.exists(mine):
            # A source handed in as text (flat_rate_pay.cpp.txt), which the
            # copy of the sources leaves out.
            data = read_capped(self.source, SOURCE_CAP)
            if data is not None and os.path.isdir(os.path.dirname(mine)):
                with open(mine, "xb") as f:
                    f.write(data)
        self.command = compile_command(program, mine, self.exe, sanitize,
                                       debug, copy, self.fill, self.driver)
        # What is said of the build beside the compiler's messages.
        self.notes = []
        wanted = precompiled([w for w in self.command
                              if w.startswith(copy + os.sep)])
        if wanted:
            # After the student's folders, so that a header handed in
            # beside the source is the one g++ finds.
            headers = os.path.join(self.folder, "headers")
            os.mkdir(headers, 0o755)
            for spelling, theirs in sorted(wanted.items()):
                with open(os.path.join(headers, spelling), "x") as f:
                    if theirs is not None:
                        # Theirs, which g++ would not find itself: named
                        # in another case, or in <>.  Named in the build's
                        # folder, which the compiler sees at its own path
                        # and whose name its messages give as the
                        # student's.
                        f.write('#include "%s"\n' % theirs)
                if theirs is None:
                    self.notes.append(NOT_HANDED_IN % spelling)
            at = self.command.index("-o")
            self.command[at:at] = ["-I", headers]
        runner = None
        common = os.path.relpath(COMMON, root)
        if sandbox is not None and not common.startswith(os.pardir):
            # The grader checked out inside the student's folder (a
            # teacher's .grader under GitHub Classroom), which the copy
            # leaves out: showValues is shown there all the same, and the
            # sandbox needs a folder to show it on.
            os.makedirs(os.path.join(copy, common), exist_ok=True)
        if sandbox is not None:
            # The copy is shown at the student's own path, so that the
            # messages name the student's files.
            self.command = [root + w[len(copy):] if w.startswith(copy)
                            else w for w in self.command]
            visible = [(copy, root), COMMON]
            if self.driver is not None:
                visible.append(os.path.dirname(self.driver))
            runner = sandbox.runner(visible=visible,
                                    writable=[self.folder],
                                    limits=COMPILER_LIMITS, slots=1)
        try:
            # The compiler's own temporary files go in the build's folder.
            scratch = os.path.join(self.folder, "tmp")
            os.mkdir(scratch, 0o777)
            os.chmod(scratch, 0o777)
            outcome = running.run(self.command, timeout=COMPILE_TIMEOUT,
                                  runner=runner, folder=self.folder,
                                  limits=COMPILER_LIMITS,
                                  env=dict(os.environ, TMPDIR=scratch))
        finally:
            if runner is not None:
                runner.close()
        self.ok = outcome.status == 0 and os.path.isfile(self.exe)
        said = own_objects((outcome.out + outcome.err).replace(
            os.fsencode(copy), os.fsencode(root)), self.source)
        # The grader's own headers are named by their names alone: their
        # folder is made anew on every build.
        said = said.replace(os.fsencode(
            os.path.join(self.folder, "headers") + os.sep), b"")
        self.messages = first_lines(said) + "".join(
            "(%s)\n" % plain(line.encode("utf-8", "surrogateescape"))
            for line in self.skipped)
        if outcome.timed_out:
            self.messages += "(the compiler was stopped after %g s)\n" \
                % COMPILE_TIMEOUT
        elif outcome.too_large:
            self.messages += ("(the compiler was stopped: its %s passed "
                              "%d bytes)\n" % (outcome.too_large,
                                                running.OUTPUT_CAP))
        elif outcome.limited:
            self.messages += "(the compiler was stopped: it %s)\n" \
                % stopped_words(outcome)
        elif outcome.not_started:
            self.messages += "the compiler could not be started: %s\n" \
                % outcome.not_started

    def remove(self):
        remove(self.folder)
        untrack(self.folder)


def remove(folder):
    """Removes a build's folder, whatever the compiler's user left in it."""
    def retry(function, name, _):
        try:
            os.chmod(os.path.dirname(name), 0o700)
            function(name)
        except OSError:
            pass
    shutil.rmtree(folder, onerror=retry)


def copy_sources(root, copy):
    """Copies the sources and headers under `root` into `copy`; returns
    what was left out and why, as lines."""
    skipped = []
    os.makedirs(copy, mode=0o755)
    count = 0
    todo = [(root, copy, 0)]
    while todo:
        here, there, depth = todo.pop()
        try:
            entries = sorted(os.scandir(here), key=lambda e: e.name)
        except OSError:
            continue
        for entry in entries:
            try:
                info = entry.stat(follow_symlinks=False)
            except OSError:
                continue
            name = entry.name
            if os_made(name):
                # A Mac's metadata, never a header of the student's.
                continue
            if stat.S_ISDIR(info.st_mode):
                if depth < COPY_DEPTH and not name.startswith("."):
                    count += 1
                    if count > COPIED_FILES:
                        skipped.append(TOO_MANY)
                        return skipped
                    os.mkdir(os.path.join(there, name), 0o755)
                    todo.append((entry.path, os.path.join(there, name),
                                 depth + 1))
                continue
            if not name.lower().endswith(SOURCE_ENDINGS):
                continue
            source = entry.path
            if stat.S_ISLNK(info.st_mode):
                # A link is followed only to a file in the same folder.
                source = os.path.realpath(entry.path)
                inside = os.path.realpath(root) + os.sep
                try:
                    info = os.stat(source)
                except OSError:
                    continue
                if not source.startswith(inside):
                    skipped.append("%s: a link to a file outside the "
                                   "folder, left out" % entry.path)
                    continue
            if not stat.S_ISREG(info.st_mode):
                skipped.append("%s: not a plain file, left out"
                               % entry.path)
                continue
            count += 1
            if count > COPIED_FILES:
                skipped.append(TOO_MANY)
                return skipped
            data = read_capped(source, SOURCE_CAP)
            if data is None:
                skipped.append("%s: larger than %d bytes, left out"
                               % (entry.path, SOURCE_CAP))
                continue
            fd = os.open(os.path.join(there, name),
                         os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            with os.fdopen(fd, "wb") as f:
                f.write(data)
    return skipped


def precompiled(sources):
    """{spelling: the student's header, or None} for each of Visual
    Studio's precompiled headers (pch.h, stdafx.h, in any case) that the
    sources of the copy, or the headers of the copy they include, include
    where g++ does not find one of the student's itself: None where none
    of that name (in any case) is beside the file that includes it."""
    wanted = {}
    todo = list(sources)
    seen = set()
    while todo and len(seen) < COPIED_FILES:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        data = read_capped(path, SOURCE_CAP)
        if data is None:
            continue
        folder = os.path.dirname(path)
        try:
            names = set(os.listdir(folder))
        except OSError:
            names = set()
        beside = {n.lower(): n for n in sorted(names)}
        for match in INCLUDE.finditer(data):
            bracket, name = match.group(1), os.fsdecode(match.group(2))
            if PRECOMPILED.fullmatch(name):
                if name in names and bracket == b'"':
                    continue
                theirs = name if name in names else beside.get(name.lower())
                if theirs is not None:
                    wanted[name] = os.path.join(folder, theirs)
                else:
                    wanted.setdefault(name, None)
            elif bracket == b'"' and name in names:
                todo.append(os.path.join(folder, name))
    return wanted


def read_capped(path, cap):
    """A source's bytes, UTF-16 with its byte order mark made UTF-8 (which
    g++ reads), or None when the file is larger than `cap` or is not a
    plain file: opened without following a link and without waiting on a
    named pipe."""
    fd, info = open_plain(path)
    if fd is None:
        return None
    with os.fdopen(fd, "rb") as f:
        if info.st_size > cap:
            return None
        data = f.read(cap + 1)
    return as_utf8(data) if len(data) <= cap else None


def compile_command(program, source, exe, sanitize=False, debug=False,
                    student=None, fill=(), driver=None):
    """The g++ command line that builds `program` from `source`, with the
    words `fill` that fill unset values; with a `driver` object, its
    main renamed and the driver's main in its place.  A source that includes
    show_values.h (in any spelling, as ShowValues.h) gets showValues too:
    from the show_values.cpp (in any spelling) nearest to the source in the
    student's folder, else from array_passing/common/."""
    words = ["g++", "-std=c++17"] + WARNINGS + list(fill)
    if sanitize or debug:
        words.append("-g")
    if sanitize:
        words += SANITIZE
    if driver is not None:
        words.append("-Dmain=" + RENAMED_MAIN)
    folder = os.path.dirname(source)
    # A source handed in as text is compiled as C++ all the same.
    named = [source] if source.lower().endswith(SOURCE_ENDINGS) else [
        "-x", "c++", source, "-x", "none"]
    if program in WITH_SHOW_VALUES and includes_show_values(source):
        own = find_file(student or folder, "showvalues", folder)
        if own is None:
            own = os.path.join(COMMON, "show_values.cpp")
        words += ["-I", folder, "-I", os.path.dirname(own), "-I", COMMON,
                  "-o", exe] + named + [own]
    else:
        words += ["-o", exe] + named
    if driver is not None:
        words.append(driver)
    return words


_can_fill = []


def can_fill():
    """Whether this g++ can fill unset values (g++ 12 and newer can); asked
    once."""
    if not _can_fill:
        try:
            done = running.command(
                ["g++", "-x", "c++", "-fsyntax-only"] + PATTERN_FILL
                + ["-"], COMPILE_TIMEOUT,
                input=b"int main() { return 0; }\n", capture_output=True)
            _can_fill.append(done.returncode == 0)
        except (OSError, subprocess.TimeoutExpired):
            _can_fill.append(False)
    return _can_fill[0]


def fill_words(debug=False):
    """The words that fill unset values in a build: none for valgrind's
    build (debug), which must see them unset, nor where g++ cannot."""
    return [] if debug or not can_fill() else list(PATTERN_FILL)


def includes_show_values(source):
    """Tells a source that includes show_values.h, so it needs showValues
    from elsewhere; one that defines its own does not."""
    data = read_capped(source, SOURCE_CAP)
    if data is None:
        return True
    text = data.decode("utf-8", "replace")
    return re.search(r'#\s*include\s*[<"]show[_-]?values\.h(pp)?[>"]', text,
                     re.I) is not None


def find_file(top, stem, near):
    """The source under `top` whose name is `stem` as names are compared
    loosely (ShowValues.cpp for showvalues): the one in `near` if there is
    one, else the shallowest."""
    found = []
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                         and not os_made(d))
        found += [os.path.join(root, f) for f in sorted(files)
                  if f.lower().endswith(SOURCE_ENDINGS) and not os_made(f)
                  and loose(f) == stem
                  and is_text(head_of(os.path.join(root, f)) or b"")]
    return min(found, key=lambda p: (os.path.dirname(p) != near,
                                     p.count(os.sep), p)) if found else None


def own_objects(said, source):
    """The compiler's messages with each temporary object named as the
    object of its source ("pin_compare.o"), which the next line of the
    linker's message names; where none does, as the object of the program's
    own source.  A temporary name is the grader's machine's, and differs
    from one build to the next."""
    stem = os.fsencode(os.path.splitext(os.path.basename(source))[0])

    def named(match):
        temporary = match.group(0)
        found = re.search(OBJECT_SOURCE % re.escape(temporary), said)
        return (found.group(1) if found else stem) + b".o"
    return TEMPORARY_OBJECT.sub(named, said)


def first_lines(data):
    """The compiler's first lines as text, each byte that is not plain
    text spelled out."""
    lines = [plain(line) + "\n" for line in data.splitlines()]
    if len(lines) <= SHOWN_LINES:
        return "".join(lines)
    return "".join(lines[:SHOWN_LINES]) + "(%d more lines left out)\n" % (
        len(lines) - SHOWN_LINES)
