"""A class's hand-ins as learning platforms export them: who each student
is, and which folders hold their work.

Each student of the export is a HandIn, keyed by the id the export gives
(or, where it gives none, by the name of the entry at the top), so that
two students of one name stay two.  A folder is a student, under its own
name, or under the name an export gives it: Moodle's "Ann Lee_10002_
assignsubmission_file_" is Ann Lee, 10002, and her "_onlinetext_" folder
is hers too; Brightspace's "123-2001 - Ann Lee - 1 December 2026 1015 PM"
is one submission of hers, and of several only the latest is graded; a
submission_N folder of Gradescope's export is the student its
submission_metadata.yml names.  Files at the top named as a platform
exports them go into a folder of that student's: Canvas's
"leeann_1234_56789_drop_lowest.cpp" (without the "-1" of a file handed in
again), Moodle's without folders, Blackboard's attempts (the latest; its
receipt names the student).  A zip or a source at the top is the student
it is named after.  Whatever else is at the top is passed over, and a
Passed record says why.
A .zip, of the class or in a student's folder, is unpacked into a folder
of its own: plain files only, no name that leaves it, within a size (its
sources first), and all of a class's zips together within a size of
their own.
"""

import csv
import dataclasses
import os
import re
import shutil
import stat
import struct
import tempfile
import time
import unicodedata
import zipfile
import zlib

import finding
from cache import track
from handed import open_plain, os_made
from showing import name as shown

# Moodle: "Full Name_ID_assignsubmission_file_", and "_onlinetext_".
EXPORTED_FOLDER = re.compile(
    r"^(?P<name>.+?)_(?P<id>\d+)_assignsubmission_(?:file|onlinetext)_?$")
# Canvas: "leeann_12345_67890_drop_lowest.cpp", "leeann_LATE_12345_...":
# the student's name run together (last name first), their id, the
# submission's, and the file's own name.
EXPORTED_FILE = re.compile(
    r"^(?P<name>[a-z][a-z0-9-]*?)(?:_[Ll][Aa][Tt][Ee])?_(?P<id>\d+)_\d+_"
    r"(?P<file>.+)$")
# Moodle's files when its submissions are downloaded without folders:
# "Ann Lee_10001_assignsubmission_file_drop_lowest.cpp".
MOODLE_FILE = re.compile(
    r"^(?P<name>.+?)_(?P<id>\d+)_assignsubmission_(?:file|onlinetext)_"
    r"(?P<file>.+)$")
# A copy's number an export adds before the ending: drop_lowest-1.cpp.
EXPORT_COPY = re.compile(r"-(\d+)(?=\.[^.]+$)")
# Blackboard: "Assignment 7_jsmith_attempt_2026-12-01-22-15-30_file.cpp",
# and the attempt's receipt, the same name ending in ".txt", whose
# "Name:" line names the student.
BLACKBOARD = re.compile(
    r"^(?P<assignment>.+)_(?P<user>[^_\s]+)_attempt_"
    r"(?P<date>\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d)(?:_(?P<file>.+)|\.txt)$")
# Brightspace (D2L): a folder "123-4567 - Ann Lee - 1 December 2026 1015
# PM" for each submission: its ids, the student's name and the date.
BRIGHTSPACE = re.compile(
    r"^(?P<first>\d+)-(?P<id>\d+) - (?P<name>.+?) - (?P<date>[^-]+)$")
MONTHS = ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep",
          "oct", "nov", "dec")
# Sources a student may hand in alone at the top of a class, named after
# themselves ("Ben Ng.cpp").
TOP_SOURCES = (".cpp", ".cc", ".cxx", ".c++")
# What a zip holds that the grader reads: unpacked before anything else,
# so that a build's leftovers never crowd a source out.
SOURCE_MEMBERS = (".cpp", ".cc", ".cxx", ".c++", ".h", ".hpp", ".hh",
                  ".txt")
# What a zip may hold.
ZIP_BYTES = 64 << 20
ZIP_FILES = 5000
# What all the zips of a class may hold together, the class's own and the
# zips in zips among them, and the files copied out of its folder: each
# zip within its own size could still fill the temporary folder before
# anyone is graded.
CLASS_BYTES = 256 << 20
CLASS_FILES = 20000
# How far down a student's folder zips are looked for, in how many
# folders at the most.
ZIPS_WALKED = 5000
# A zip's name longer than this is shown cut.
SHOWN_NAME = 300
# What reading a zip's member may raise, whatever its bytes: its own name
# too long for this system, its data not what it says, a method or a
# password this Python does not have.
ZIP_ERRORS = (OSError, EOFError, RuntimeError, ValueError, OverflowError,
              struct.error, zlib.error, zipfile.BadZipFile,
              zipfile.LargeZipFile)
try:
    import lzma
    ZIP_ERRORS += (lzma.LZMAError,)
except ImportError:
    pass


class Budget:
    """What a class's unpacking may still write, in bytes and files."""

    def __init__(self, size=CLASS_BYTES, files=CLASS_FILES):
        self.size = size
        self.files = files

    def take(self, size):
        """Takes one file of `size` bytes; False, taking nothing, when
        that passes what is left."""
        if size > self.size or self.files < 1:
            return False
        self.size -= size
        self.files -= 1
        return True

    def spent(self):
        return self.size <= 0 or self.files < 1

    def words(self):
        if self.files < 1:
            return "more than the %d files that all of a class's zips " \
                "may hold" % CLASS_FILES
        return "more than the %d MiB that all of a class's zips may " \
            "hold" % (CLASS_BYTES >> 20)


class HandIn:
    """One student of the export: a name to show, the id the export gave,
    if any, and the folders that hold their work."""

    def __init__(self, name, student_id=""):
        self.name = name
        self.id = student_id
        self.folders = []
        # Each folder made for them, and the zip or file it was made from.
        self.made_from = {}
        # The username the export gives (Blackboard's), and the order of
        # the name's words where the export says it: "last" for Canvas's
        # "leeann".
        self.username = ""
        self.order = ""
        # The entries at the top of the class that are theirs, by name,
        # and the platform whose export they are.
        self.entries = []
        self.platform = ""
        # When each folder was handed in, where the export says so and
        # only the latest is graded: {folder: a sortable date}.
        self.dated = {}
        # The numbers a Brightspace folder's name gives.
        self.numbers = set()
        # A key of its own where the export's id is another's too.
        self.own_key = ""

    @property
    def key(self):
        """What tells this student from every other of the class: the
        export's id, else the name of the entry at the top."""
        return self.own_key or self.id or self.name


@dataclasses.dataclass
class Passed:
    """An entry at the top of a class (or a file of one) that is graded
    as no one's work: its name, why, and whose it is, if anyone's."""

    entry: str
    why: str
    whose: str = ""
    # The line the report has said of it since before these records.
    said: str = ""

    def line(self):
        return self.said or "passed over: %s (%s)" % (shown(self.entry),
                                                     self.why)


@dataclasses.dataclass
class Intake:
    """What a class's folder held: its students (HandIn), what was passed
    over (Passed), the files read to name the students (Gradescope's
    list, Blackboard's receipts) and lines on what was left out of zips
    and copies."""

    students: list
    passed: list
    read: list
    lines: list


def alphabetical(name):
    plain = unicodedata.normalize("NFKD", name)
    return ("".join(c for c in plain if not unicodedata.combining(c))
            .casefold(), name)


def students(top, scratch, budget=None):
    """The students of the class folder `top`, in alphabetical order, and
    lines on what was passed over."""
    found = intake(top, scratch, budget)
    return found.students, [p.line() for p in found.passed] + found.lines


def d2l_date(text):
    """A Brightspace folder's date ("1 December 2026 1015 PM", "Dec 1,
    2026 10:15 PM") as a sortable tuple, or None."""
    words = re.findall(r"[A-Za-z]+|\d+", text)
    month = next((MONTHS.index(w[:3].lower()) + 1 for w in words
                  if w[:3].lower() in MONTHS), None)
    numbers = [int(w) for w in words if w.isdigit()]
    years = [n for n in numbers if n > 1900]
    if month is None or not years:
        return None
    rest = [n for n in numbers if n not in years]
    day = rest[0] if rest else 1
    clock = rest[1:]
    hour, minute = 0, 0
    if len(clock) == 1:
        hour, minute = divmod(clock[0], 100)
    elif len(clock) >= 2:
        hour, minute = clock[0], clock[1]
    pm = any(w.lower() == "pm" for w in words)
    if pm and hour < 12:
        hour += 12
    elif not pm and hour == 12 and any(w.lower() == "am" for w in words):
        hour = 0
    return (years[0], month, day, hour, minute)


def intake(top, scratch, budget=None):
    """The students of the class folder `top`, in alphabetical order, and
    what was passed over (see Intake).  Folders made for them (from files
    or zips) go in `scratch`, within the class's `budget`."""
    budget = budget or Budget()
    by_key = {}
    lines, passed, read = [], [], []
    # A Mac's zip of the class holds __MACOSX/ beside the students.
    names = sorted(n for n in os.listdir(top)
                   if not n.startswith(".") and not os_made(n))
    submitters = gradescope_names(os.path.join(top,
                                               "submission_metadata.yml"))
    made = [0]

    def student(name, number="", platform=""):
        key = number or name
        one = by_key.get(key)
        if one is None:
            one = by_key[key] = HandIn(name, number)
            one.platform = platform
        return one

    def new_folder(kind):
        made[0] += 1
        folder = os.path.join(scratch, kind, str(made[0]))
        if kind != "zips":
            # unpack makes a zip's own.
            os.makedirs(folder)
        return folder
    # Files named by an export, gathered first: a student's files become
    # one folder of theirs, and of several attempts only the latest.
    canvas, moodle_files, blackboard, receipts = {}, {}, {}, {}
    for entry in names:
        path = os.path.join(top, entry)
        if os.path.islink(path):
            # A link is never a student: it would grade another student's
            # work, or walk wherever it points.
            target = os.path.realpath(path)
            where = ("the folder of %s" % shown(os.path.basename(target))
                     if os.path.dirname(target) == os.path.realpath(top)
                     else shown(target))
            passed.append(Passed(entry, "a link", said="not graded: %s is "
                                 "a link to %s" % (shown(entry), where)))
            continue
        if os.path.isdir(path):
            moodle = EXPORTED_FOLDER.match(entry)
            d2l = BRIGHTSPACE.match(entry)
            if moodle:
                one = student(moodle.group("name"), moodle.group("id"),
                              "Moodle")
            elif d2l:
                # Two submissions of one student share one of the two
                # numbers: which is the student's and which the
                # submission's, the folder's name does not say.
                numbers = {d2l.group("first"), d2l.group("id")}
                one = next((o for o in by_key.values()
                            if o.platform == "Brightspace"
                            and o.name == d2l.group("name")
                            and numbers & o.numbers), None)
                if one is None:
                    one = student(d2l.group("name"), d2l.group("id"),
                                  "Brightspace")
                    if one.name != d2l.group("name"):
                        # Another student's folder has that number: the
                        # name tells them apart.
                        key = "%s %s" % (d2l.group("id"), d2l.group("name"))
                        one = by_key.setdefault(key, HandIn(
                            d2l.group("name"), d2l.group("id")))
                        one.platform, one.own_key = "Brightspace", key
                one.numbers |= numbers
                when = d2l_date(d2l.group("date"))
                one.dated[path] = when or (0,)
            elif entry in submitters:
                one = student(*submitters[entry], platform="Gradescope")
            else:
                one = student(entry)
            one.folders.append(path)
            one.entries.append(entry)
            continue
        if not os.path.isfile(path):
            passed.append(Passed(entry, "not a plain file or a folder"))
            continue
        board = BLACKBOARD.match(entry)
        match = EXPORTED_FILE.match(entry)
        moodle = MOODLE_FILE.match(entry)
        if moodle:
            moodle_files.setdefault((moodle.group("name"), moodle.group(
                "id")), []).append((entry, moodle.group("file")))
        elif board:
            attempts = blackboard.setdefault(board.group("user"), {})
            files = attempts.setdefault(board.group("date"), [])
            if board.group("file"):
                files.append((entry, board.group("file")))
            else:
                receipts[(board.group("user"), board.group("date"))] = entry
        elif match:
            canvas.setdefault((match.group("name"), match.group("id")),
                              []).append((entry, match.group("file")))
        elif entry == "submission_metadata.yml" and submitters:
            read.append(entry)
        elif entry == "index.html" and any(BRIGHTSPACE.match(n)
                                           for n in names):
            # Brightspace's list of the submissions it exported.
            read.append(entry)
        elif entry.lower().endswith(".zip") or \
                entry.lower().endswith(TOP_SOURCES):
            stem = os.path.splitext(entry)[0]
            if entry.lower().endswith(TOP_SOURCES) and named_program(stem):
                passed.append(Passed(entry, "a program's source at the top "
                                     "of the class, not a student's folder"))
                continue
            # A student's zip or source, named after them ("Ben Ng.zip").
            one = student(stem)
            one.entries.append(entry)
            if entry.lower().endswith(".zip"):
                folder = new_folder("zips")
                said = unpack(path, folder, budget)
                if said:
                    lines.append("%s: %s" % (shown(entry), said))
            else:
                folder = new_folder("files")
                copy = os.path.join(folder, entry)
                if not copy_plain(path, copy, budget):
                    lines.append("%s: left out: %s" % (shown(entry),
                                                       budget.words()))
                one.made_from[copy] = path
            one.made_from[folder] = path
            one.folders.append(folder)
        else:
            passed.append(Passed(entry, "not a student's folder, zip or "
                                 "source"))
    for (name, number), files in moodle_files.items():
        one = student(name, number, "Moodle")
        folder = new_folder("files")
        one.folders.append(folder)
        copy_files(top, folder, files, one, budget, lines, passed)
    for (name, number), files in canvas.items():
        one = student(name, number, "Canvas")
        one.order = "last"
        folder = new_folder("files")
        one.folders.append(folder)
        copy_files(top, folder, files, one, budget, lines, passed)
    for user, attempts in blackboard.items():
        dates = sorted(attempts)
        latest = dates[-1]
        # The name is on each attempt's receipt, the latest's first.
        receipt = receipts.get((user, latest)) or next(
            (receipts[(user, d)] for d in reversed(dates)
             if (user, d) in receipts), None)
        name = receipt_name(os.path.join(top, receipt)) if receipt else ""
        one = student(name or user, user, "Blackboard")
        one.username = user
        if receipt:
            read.append(receipt)
            if (user, latest) in receipts:
                one.entries.append(receipt)
        for date in dates[:-1]:
            for entry, _ in attempts[date]:
                passed.append(Passed(entry, "an older attempt of %s's; "
                                     "the latest, of %s, is graded"
                                     % (shown(one.name), latest), one.key))
            if (user, date) in receipts:
                passed.append(Passed(receipts[(user, date)], "the receipt "
                                     "of an older attempt", one.key))
        folder = new_folder("files")
        one.folders.append(folder)
        copy_files(top, folder, attempts[latest], one, budget, lines,
                   passed)
    for one in by_key.values():
        passed += keep_latest(one)
    unpacked = 0
    for one in by_key.values():
        for folder in list(one.folders):
            for zipped in zips_in(folder):
                unpacked += 1
                made_at = os.path.join(scratch, "zips", "in-%d" % unpacked)
                said = unpack(zipped, made_at, budget)
                one.made_from[made_at] = zipped
                one.folders.append(made_at)
                if said:
                    lines.append("%s: %s" % (shown(zipped), said))
    return Intake(sorted(by_key.values(), key=lambda s: alphabetical(s.name)),
                  passed, read, lines)


def named_program(stem):
    """Whether a name is a program's, as files' names are compared."""
    return finding.loose(stem) in finding.LOOSE_PROGRAMS


def copy_files(top, folder, files, one, budget, lines, passed):
    """Copies an export's files (entry, the file's own name) of one
    student into their `folder`, each under its own name, without the
    copy's number a platform adds to a file handed in again ("pch-1.h" is
    the pch.h a source includes); of two copies of one file, the higher
    number is the later."""
    chosen = {}
    for entry, name in files:
        number = EXPORT_COPY.search(name)
        plain = EXPORT_COPY.sub("", name)
        rank = int(number.group(1)) if number else 0
        if plain in chosen and chosen[plain][0] > rank:
            passed.append(Passed(entry, "an earlier copy of %s" % shown(plain),
                                 one.key))
            continue
        if plain in chosen:
            passed.append(Passed(chosen[plain][1], "an earlier copy of %s"
                                 % shown(plain), one.key))
        chosen[plain] = (rank, entry)
    for plain, (_, entry) in sorted(chosen.items()):
        one.entries.append(entry)
        copy = os.path.join(folder, plain)
        path = os.path.join(top, entry)
        one.made_from[copy] = path
        if not copy_plain(path, copy, budget):
            lines.append("%s: left out: %s" % (shown(entry), budget.words()))


def keep_latest(one, why="an older submission of %s's; the latest, %s, "
                "is graded"):
    """Of a student's dated folders (a platform's submissions, one a
    folder), keeps the latest and returns the others as Passed."""
    dated = [f for f in one.folders if f in one.dated]
    if len(dated) < 2:
        return []
    latest = max(dated, key=lambda f: (one.dated[f], f))
    out = []
    for folder in dated:
        if folder != latest:
            one.folders.remove(folder)
            entry = os.path.basename(folder)
            if entry in one.entries:
                one.entries.remove(entry)
            out.append(Passed(entry, why % (shown(one.name), shown(
                os.path.basename(latest))), one.key))
    return out


def receipt_name(path):
    """The student's name on a Blackboard receipt's "Name:" line, without
    the username after it in brackets; "" when it has none."""
    fd, _ = open_plain(path)
    if fd is None:
        return ""
    try:
        with os.fdopen(fd, "rb") as f:
            text = f.read(1 << 16).decode("utf-8", "replace")
    except OSError:
        return ""
    line = re.search(r"^[ \t]*Name:[ \t]*(.+?)[ \t\r]*$", text, re.M)
    if not line:
        return ""
    # A name, not a page: a receipt is the student's own text too.
    return re.sub(r"\s*\([^()]*\)\s*$", "", line.group(1)).strip()[:200]


def gradescope_names(path):
    """{folder: (name, id)} from the submission_metadata.yml of a
    Gradescope export: each submission_N folder's first submitter."""
    found = {}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read(1 << 20).splitlines()
    except (OSError, UnicodeDecodeError):
        return found
    folder = None
    for line in lines:
        top = re.match(r"^(submission_\d+):\s*$", line)
        if top:
            folder = top.group(1)
            continue
        field = re.match(r"^\s*-?\s*:(name|sid):\s*(.*?)\s*$", line)
        if folder and field:
            value = field.group(2).strip("'\"")
            name, number = found.get(folder, ("", ""))
            if field.group(1) == "name" and not name:
                name = value
            elif field.group(1) == "sid" and not number:
                number = value
            found[folder] = (name or folder, number)
    return found


def zips_in(folder):
    """The .zip files in a student's folder and the folders below it, in
    the order of a walk down from it (each folder's own files first), the
    folders walked one by one rather than by recursion, which a folder
    deep enough would exhaust."""
    found = []
    todo = [folder]
    walked = 0
    while todo and len(found) <= 20 and walked < ZIPS_WALKED:
        root = todo.pop()
        walked += 1
        try:
            with os.scandir(root) as listed:
                entries = list(listed)
        except OSError:
            continue
        dirs, files = [], []
        for entry in entries:
            try:
                is_dir = entry.is_dir()
            except OSError:
                is_dir = False
            if os_made(entry.name):
                continue
            if not is_dir:
                files.append(entry.name)
            elif not entry.name.startswith(".") and not entry.is_symlink():
                dirs.append(entry.name)
        found += [os.path.join(root, f) for f in sorted(files)
                  if f.lower().endswith(".zip")]
        todo += [os.path.join(root, d) for d in sorted(dirs, reverse=True)]
    return found[:20]


def member_name(member):
    """A member's name as a report shows it, cut when it is very long."""
    text = shown(member.filename)
    if len(text) > SHOWN_NAME:
        text = "%s... (%d characters)" % (text[:SHOWN_NAME - 100],
                                          len(text))
    return text


def unpack(path, folder, budget=None):
    """Unpacks the zip at `path` into `folder`, made for it: plain files
    only, no name that would leave the folder, at most ZIP_FILES files and
    ZIP_BYTES bytes, and no more than the class's `budget` has left.  A
    member that cannot be unpacked (a name too long for this system, data
    that is not what the zip says) is named and passed over, and the rest
    unpacked.  Returns what was left out, in words, or ""."""
    budget = budget or Budget()
    os.makedirs(folder)
    if budget.spent():
        return "not unpacked: %s" % budget.words()
    left = []
    try:
        archive = zipfile.ZipFile(path)
    except ZIP_ERRORS as error:
        return "could not be unpacked: %s" % shown(str(error))
    with archive:
        total = 0
        members = archive.infolist()
        if len(members) > ZIP_FILES:
            left.append("more than %d files" % ZIP_FILES)
            members = members[:ZIP_FILES]
        # The sources first: a build's leftovers may fill what a zip may
        # hold, and the source after them must still be graded.
        members.sort(key=lambda m: not m.filename.lower().endswith(
            SOURCE_MEMBERS))
        for member in members:
            name = member.filename.replace("\\", "/")
            parts = [p for p in name.split("/") if p not in ("", ".")]
            kind = stat.S_IFMT(member.external_attr >> 16)
            if member.is_dir() or not parts:
                continue
            if name.startswith("/") or ".." in parts or \
                    kind not in (0, stat.S_IFREG):
                left.append(member_name(member))
                continue
            if total + member.file_size > ZIP_BYTES:
                # Skipped, and the rest still unpacked: a smaller file
                # after it may fit.
                left.append("%s (more than the %d MiB a zip may hold)"
                            % (member_name(member), ZIP_BYTES >> 20))
                continue
            total += member.file_size
            target = os.path.join(folder, *parts)
            if os.path.lexists(target):
                left.append(member_name(member) + " (twice)")
                continue
            if not budget.take(member.file_size):
                # A smaller file after it may still fit: a source after
                # a build's leftovers, say.
                if budget.words() not in left:
                    left.append(budget.words())
                continue
            why = unpack_member(archive, member, folder, parts)
            if why:
                left.append("%s (%s)" % (member_name(member), why))
    return "left out of the zip: " + ", ".join(left[:8]) if left else ""


def unpack_member(archive, member, folder, parts):
    """Writes one member of a zip into `folder` under the path `parts`,
    never more bytes than the zip says it holds; returns why it could
    not, in words, or "" (and then nothing of it is left).  Its folders
    are made one by one, as a name may go deeper than os.makedirs's
    recursion."""
    made = False
    target = os.path.join(folder, *parts)
    try:
        place = folder
        for part in parts[:-1]:
            place = os.path.join(place, part)
            try:
                os.mkdir(place)
            except FileExistsError:
                pass
        with archive.open(member) as source:
            with open(target, "xb") as out:
                made = True
                room = member.file_size
                while True:
                    piece = source.read(min(1 << 20, room + 1))
                    if not piece:
                        break
                    room -= len(piece)
                    if room < 0:
                        raise zipfile.BadZipFile("more bytes than it says")
                    out.write(piece)
    except ZIP_ERRORS as error:
        if made:
            try:
                os.unlink(target)
            except OSError:
                pass
        return shown(getattr(error, "strerror", None) or str(error)
                     or type(error).__name__)
    # The file keeps the date the zip gives it, so that of two copies of a
    # program in a zip the newer is checked, as in a folder.
    try:
        when = time.mktime(member.date_time + (0, 0, -1))
        os.utime(target, (when, when))
    except (OverflowError, ValueError, OSError):
        pass
    return ""


def copy_plain(path, target, budget=None):
    """Copies a plain file, never through a link, within the class's
    `budget`; False when that has no room for it."""
    fd, info = open_plain(path)
    if fd is None:
        return True
    with os.fdopen(fd, "rb") as source:
        if budget is not None and not budget.take(info.st_size):
            return False
        with open(target, "wb") as out:
            shutil.copyfileobj(source, out, 1 << 20)
    return True


def class_folder(path, scratch, budget=None):
    """The folder of a class given as a folder or as a .zip (unpacked into
    `scratch`, within the class's `budget`; a zip that holds one folder
    stands for that folder), and what was left out of it, in words."""
    if not (os.path.isfile(path) and path.lower().endswith(".zip")):
        return path, ""
    folder = os.path.join(scratch, "class")
    said = unpack(path, folder, budget)
    entries = [e for e in os.listdir(folder)
               if not e.startswith(".") and not os_made(e)]
    if len(entries) == 1 and os.path.isdir(os.path.join(folder, entries[0])):
        folder = os.path.join(folder, entries[0])
    return folder, said


def scratch_folder():
    """A folder for what is unpacked, removed when the grader ends."""
    folder = tempfile.mkdtemp(prefix="grader-handins-")
    track(folder)
    return folder


def roster_rows(path):
    """The rows of a roster, blank ones left out.  A spreadsheet set to a
    language that writes 0,5 saves its CSV with ";" between columns, or a
    tab: a first row that holds one of those and no comma says which."""
    with open(path, newline="", encoding="utf-8-sig") as f:
        text = f.read()
    first = next((line for line in text.splitlines() if line.strip()), "")
    marks = [m for m in (";", "\t") if m in first and "," not in first]
    rows = csv.reader(text.splitlines(),
                      delimiter=marks[0] if marks else ",")
    return [row for row in rows if any(c.strip() for c in row)]
