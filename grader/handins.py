"""A class's hand-ins as learning platforms export them: who each student
is, and which folders hold their work.

A folder is a student, under its own name, or under the name an export
gives it: "Ann Lee_10002_assignsubmission_file_" is Ann Lee, and her
"_onlinetext_" folder is hers too, so both are one student's folders.
Files at the top of the class named as one platform exports them
("leeann_1234_56789_drop_lowest.cpp") go into a folder of that student's,
and a submission_N folder of Gradescope's export is the student its
submission_metadata.yml names.
A .zip, of the class or in a student's folder, is unpacked into a folder
of its own: plain files only, no name that leaves it, within a size, and
all of a class's zips together within a size of their own.
"""

import csv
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

from cache import track
from handed import open_plain, os_made
from showing import name as shown

EXPORTED_FOLDER = re.compile(
    r"^(?P<name>.+?)_(?P<id>\d+)_assignsubmission_(?:file|onlinetext)_?$")
EXPORTED_FILE = re.compile(
    r"^(?P<name>[a-z][a-z-]*?)(?:_late)?_(?P<id>\d+)_\d+_(?P<file>.+)$")
# A copy's number an export adds before the ending: drop_lowest-1.cpp.
EXPORT_COPY = re.compile(r"-\d+(?=\.[^.]+$)")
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
    """One student: a name to show, the id the export gave, if any, and
    the folders that hold their work."""

    def __init__(self, name, student_id=""):
        self.name = name
        self.id = student_id
        self.folders = []
        # Each folder made for them, and the zip or file it was made from.
        self.made_from = {}


def alphabetical(name):
    plain = unicodedata.normalize("NFKD", name)
    return ("".join(c for c in plain if not unicodedata.combining(c))
            .casefold(), name)


def students(top, scratch, budget=None):
    """The students of the class folder `top`, in alphabetical order, and
    lines on what was passed over.  Folders made for them (from files or
    zips) go in `scratch`, within the class's `budget`."""
    budget = budget or Budget()
    by_name = {}
    lines = []
    # A Mac's zip of the class holds __MACOSX/ beside the students.
    names = sorted(n for n in os.listdir(top)
                   if not n.startswith(".") and not os_made(n))
    submitters = gradescope_names(os.path.join(top,
                                               "submission_metadata.yml"))
    for entry in names:
        path = os.path.join(top, entry)
        if os.path.islink(path):
            # A link is never a student: it would grade another student's
            # work, or walk wherever it points.
            target = os.path.realpath(path)
            where = ("the folder of %s" % shown(os.path.basename(target))
                     if os.path.dirname(target) == os.path.realpath(top)
                     else shown(target))
            lines.append("not graded: %s is a link to %s"
                         % (shown(entry), where))
            continue
        if os.path.isdir(path):
            match = EXPORTED_FOLDER.match(entry)
            name, number = (match.group("name"), match.group("id")) \
                if match else submitters.get(entry, (entry, ""))
            student = by_name.setdefault(name, HandIn(name, number))
            student.folders.append(path)
            continue
        match = EXPORTED_FILE.match(entry)
        if match and os.path.isfile(path):
            name = match.group("name")
            student = by_name.setdefault(name, HandIn(name,
                                                      match.group("id")))
            folder = os.path.join(scratch, "files", name)
            if folder not in student.folders:
                os.makedirs(folder, exist_ok=True)
                student.folders.append(folder)
            copy = os.path.join(folder, EXPORT_COPY.sub("", match.group(
                "file")))
            student.made_from[copy] = path
            if not copy_plain(path, copy, budget):
                lines.append("%s: left out: %s" % (shown(entry),
                                                   budget.words()))
    unpacked = 0
    for student in by_name.values():
        for folder in list(student.folders):
            for zipped in zips_in(folder):
                unpacked += 1
                made = os.path.join(scratch, "zips", str(unpacked))
                said = unpack(zipped, made, budget)
                student.made_from[made] = zipped
                student.folders.append(made)
                if said:
                    lines.append("%s: %s" % (shown(zipped), said))
    return sorted(by_name.values(), key=lambda s: alphabetical(s.name)), \
        lines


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
        for count, member in enumerate(archive.infolist()):
            if count >= ZIP_FILES:
                left.append("more than %d files" % ZIP_FILES)
                break
            name = member.filename.replace("\\", "/")
            parts = [p for p in name.split("/") if p not in ("", ".")]
            kind = stat.S_IFMT(member.external_attr >> 16)
            if member.is_dir() or not parts:
                continue
            if name.startswith("/") or ".." in parts or \
                    kind not in (0, stat.S_IFREG):
                left.append(member_name(member))
                continue
            total += member.file_size
            if total > ZIP_BYTES:
                left.append("more than %d MiB" % (ZIP_BYTES >> 20))
                break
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


def read_roster(path):
    """(id, name) for each student of a roster: a CSV whose header names an
    "id" and a "name" column, or whose first two columns are those."""
    rows = roster_rows(path)
    if not rows:
        return []
    head = [c.strip().casefold() for c in rows[0]]
    at_id = next((i for i, c in enumerate(head) if "id" in c.split()
                  or c in ("id", "student id", "number")), None)
    at_name = next((i for i, c in enumerate(head) if "name" in c), None)
    if at_id is None or at_name is None:
        at_id, at_name = 0, 1
    else:
        rows = rows[1:]
    return [(row[at_id].strip(), row[at_name].strip()) for row in rows
            if len(row) > max(at_id, at_name)]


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


def name_keys(name):
    """The ways a name may be written in a folder's name: its words in
    either order, run together, without case or accents.  Words are
    parted by blanks, commas or "_" ("ann_lee"); a "-" or "." joins the
    parts of one word ("Mary-Jane", "Lee-Ann" as one word)."""
    words = re.split(r"[\s,_]+", alphabetical(name)[0])
    words = [re.sub(r"[-.]", "", w) for w in words]
    words = [w for w in words if w]
    if not words:
        return set()
    return {"".join(words), "".join(reversed(words))}


def with_roster(found, roster):
    """The students of the roster, each with the folders that are theirs
    (by id or by name), in the roster's order, then the students whose
    folders match no one on it; and lines that say who handed in nothing
    and which folders are not on the roster."""
    out, lines, taken = [], [], set()
    for number, name in roster:
        student = HandIn(name, number)
        for other in found:
            if id(other) in taken:
                continue
            if (number and other.id == number) or (
                    number and other.name == number) or (
                    name_keys(other.name) & name_keys(name)):
                student.folders += other.folders
                taken.add(id(other))
        if not student.folders:
            lines.append("nothing handed in: %s" % shown(name))
        out.append(student)
    for other in found:
        if id(other) not in taken:
            lines.append("not on the roster: %s" % shown(other.name))
            out.append(other)
    return out, lines
