"""Who is checked, in turn: a class's students (unpacked, matched with the
roster, picked by --student), or the one folder or program given, which
is a class of one; each student, once checked, is told to the reporters,
so that a run that is stopped keeps what it checked."""

import dataclasses
import os
import time

import grading
import handins
import finding
import options
import records
import rerun
import roster
from cache import remove, untrack
from checking import Stop
from reporters import Checked
from showing import name as shown


@dataclasses.dataclass
class Student:
    """One student to check: their name, the folders they handed in, their
    id on the roster (or the export's), the key that tells them from every
    other student of the class, and the results when they are checked
    already."""

    name: str
    folders: list
    id: str = ""
    key: str = ""
    results: list = None
    # When the checking of results given already began.
    began: float = None
    # The roster's username and email, where it gives them.
    username: str = ""
    email: str = ""
    # The entries at the top of the class that are theirs, the platforms
    # whose exports those are, and the keys the export knew them by.
    entries: tuple = ()
    platforms: tuple = ()
    handed_keys: tuple = ()


@dataclasses.dataclass
class ClassIntake:
    """What a class's folder and roster made: the students, in the order
    they are checked; the top entries passed over (handins.Passed); the
    files read to name students; what the roster matched (a
    roster.Matching, or None without one); lines on what was left out of
    zips and copies; the class's folder (unpacked, for a zip); each
    folder or file made of a hand-in and what it was made from; and what
    is said of the class's own zip."""

    students: list
    passed: list
    read: list
    matching: object
    lines: list
    folder: str
    made_from: dict
    said_first: list

    def said(self, keep=None):
        """The report's lines on the class, of the students whose keys
        `keep` holds when it is given."""
        mine = None
        if keep is not None:
            mine = set()
            for s in self.students:
                if s.key in keep:
                    mine |= {s.key} | set(s.handed_keys)
        out = [p.line() for p in self.passed
               if mine is None or not p.whose or p.whose in mine]
        out += self.lines
        if self.matching is not None:
            out += self.matching.lines(mine)
        return out


def check_all(grader, settings, reporters, programs, started):
    """Checks every student the settings name and tells the reporters;
    returns the Checked students.  `started` is when the run began (on
    the monotonic clock)."""
    if settings.one_program:
        program, path = settings.what
        began = time.time()
        result = grader.check(program, path)
        if result.no_such_check:
            # Found before anything is written: the command is wrong.
            raise options.Usage(result.notes[0])
        one = Student(os.path.basename(os.path.dirname(os.path.abspath(
            path))), [os.path.dirname(path)], results=[result], began=began)
        return check_each(grader, [one], reporters, programs, started)
    if not settings.is_class:
        folder = settings.what[0]
        one = Student(os.path.basename(os.path.abspath(folder)), [folder])
        return check_each(grader, [one], reporters, programs, started)
    scratch = handins.scratch_folder()
    try:
        return check_each(grader, class_students(grader, settings, scratch),
                          reporters, programs, started)
    finally:
        remove(scratch)
        untrack(scratch)


def check_each(grader, everyone, reporters, programs, started):
    """Checks each student in turn, each in a try of its own."""
    for reporter in reporters:
        reporter.start([s.name for s in everyone])
    done = []
    for student in everyone:
        began = student.began or time.time()
        if student.results is not None:
            found = student.results
        else:
            try:
                found = (grader.folder(student.folders, programs)
                         if student.folders else nothing_handed_in(
                             programs, grader.settings.policy))
            except Stop:
                raise
            except Exception as error:
                # Whatever went wrong is this student's, not the class's.
                found = not_graded(programs, error, grader.settings.policy)
        one = Checked(student.name, found, student.id, student.folders,
                      began, key=student.key or student.id or student.name)
        done.append(one)
        for reporter in reporters:
            reporter.student(one)
    seconds = time.monotonic() - started
    for reporter in reporters:
        reporter.end(done, seconds)
    return done


def class_students(grader, settings, scratch):
    """A class's students to check, its hand-ins unpacked into `scratch`,
    with what was found about them said."""
    whole = settings.whole_class
    found = gather(settings, scratch)
    if found.folder != whole:
        grader.places.add(os.path.join(scratch, "class"), whole)
    for made, origin in found.made_from.items():
        grader.places.add(made, origin)
    for line in found.said_first:
        grader.say(line)
    everyone = found.students
    keep = None
    said = []
    if settings.students:
        # After the roster, so that a student is found by the roster's
        # name and keeps its id, and no one else on it is taken for
        # nothing handed in.
        everyone, said = picked(everyone, settings.students)
        keep = {s.key for s in everyone}
    for line in found.said(keep):
        grader.say(line)
    for name in said:
        grader.say("no student %s in %s" % (shown(name), shown(whole)))
    if not everyone:
        grader.say("no student folder in %s" % shown(whole))
    return everyone


def gather(settings, scratch):
    """The ClassIntake of the settings' class and roster, its hand-ins
    unpacked into `scratch`; options.Usage for a roster not understood
    or a name --student gives to two students."""
    whole = settings.whole_class
    entries = read_roster(settings.roster) if settings.roster else None
    # One budget for all that is unpacked, the zips in zips among it.
    budget = handins.Budget()
    top, said = handins.class_folder(whole, scratch, budget)
    found = handins.intake(top, scratch, budget)
    made_from = {}
    for one in found.students:
        made_from.update(one.made_from)
    passed = list(found.passed)
    matching = None
    if entries is None:
        everyone = [from_hand_ins(one.name, one.id, [one])
                    for one in found.students]
    else:
        matching = roster.match(found.students, entries)
        everyone = []
        for entry, mine in matching.given:
            merged = handins.HandIn(entry.name, entry.id)
            for one in mine:
                merged.folders += one.folders
                merged.dated.update(one.dated)
            dropped = handins.keep_latest(merged)
            passed += dropped
            student = from_hand_ins(entry.name, entry.id, mine,
                                    merged.folders)
            student.entries = tuple(e for e in student.entries if e not in
                                    {p.entry for p in dropped})
            student.key = entry.key
            student.username, student.email = entry.username, entry.email
            everyone.append(student)
        everyone += [from_hand_ins(one.name, one.id, [one])
                     for one in matching.strangers]
    unique_keys(everyone)
    return ClassIntake(everyone, passed, found.read, matching, found.lines,
                       top, made_from,
                       ["%s: %s" % (shown(whole), said)] if said else [])


def from_hand_ins(name, number, mine, folders=None):
    """A Student made of the hand-ins `mine` (handins.HandIn)."""
    return Student(
        name, list(folders if folders is not None else
                   [f for one in mine for f in one.folders]),
        number, key=mine[0].key if len(mine) == 1 else "",
        entries=tuple(e for one in mine for e in one.entries),
        platforms=tuple(dict.fromkeys(one.platform for one in mine
                                      if one.platform)),
        handed_keys=tuple(one.key for one in mine))


def unique_keys(everyone):
    """Makes each student's key their own: where two would share one (a
    folder named as another student's id, say), the later is numbered."""
    seen = set()
    for student in everyone:
        key = student.key or student.id or student.name
        n = 1
        while key in seen:
            n += 1
            key = "%s (%d)" % (student.key or student.id or student.name, n)
        seen.add(key)
        student.key = key


def read_roster(path):
    try:
        return roster.read(path)
    except UnicodeDecodeError:
        # A spreadsheet's "CSV" is often in the system's own encoding,
        # which cannot be told apart by reading it.
        raise OSError("cannot read %s: it is not UTF-8 text; save it from "
                      "the spreadsheet as CSV UTF-8" % shown(path)) from None
    except roster.NotUnderstood as error:
        raise options.Usage("--roster %s: %s" % (shown(path), error)) \
            from None
    except OSError as error:
        raise OSError("cannot read %s: %s" % (shown(path), error.strerror)) \
            from None


def picked(everyone, asked):
    """The students --student names (by key, by id, or by name as it is
    given or as a report shows it), and the names given that are no
    one's; options.Usage where a name is two students'."""
    chosen, unknown = [], []
    for one in dict.fromkeys(a for a in asked if a):
        by_key = [s for s in everyone if one in (s.key, s.id)]
        fits = by_key or [s for s in everyone
                          if one in (s.name, shown(s.name))]
        if len(fits) > 1:
            raise options.Usage(
                "--student %s: %d students are called so (%s); give the "
                "one's id" % (shown(one), len(fits), ", ".join(
                    shown(s.key) for s in fits)))
        if not fits:
            unknown.append(one)
        elif fits[0] not in chosen:
            chosen.append(fits[0])
    place = {id(s): n for n, s in enumerate(everyone)}
    chosen.sort(key=lambda s: place[id(s)])
    return chosen, sorted(unknown)


def listing(settings, out):
    """Writes to `out` who was found and which file is which program,
    without building or running anything (--list): the class's students
    (key and name, and whose top entries each has), each program's file
    as finding.py takes it, the sources that only running them could
    tell, and every entry passed over and why."""
    scratch = handins.scratch_folder()
    try:
        if settings.is_class:
            found = gather(settings, scratch)
            places = rerun.Places()
            if found.folder != settings.whole_class:
                places.add(os.path.join(scratch, "class"),
                           settings.whole_class)
            for made, origin in found.made_from.items():
                places.add(made, origin)
            everyone, lines = found.students, found.said_first + found.said()
            if settings.students:
                everyone, unknown = picked(everyone, settings.students)
                lines = found.said({s.key for s in everyone}) + [
                    "no student %s in %s" % (shown(name),
                                             shown(settings.whole_class))
                    for name in unknown]
        else:
            folder = settings.what[0]
            places = rerun.Places()
            everyone = [Student(os.path.basename(os.path.abspath(folder)),
                                [folder])]
            lines = []
        write_listing(everyone, lines, settings, places, out)
    finally:
        remove(scratch)
        untrack(scratch)


def write_listing(everyone, lines, settings, places, out):
    where = places.words
    out.write("%d student%s (key: name):\n" % (
        len(everyone), "" if len(everyone) == 1 else "s"))
    for student in everyone:
        whose = ", ".join(shown(e) for e in student.entries)
        out.write("  %s: %s%s\n" % (shown(student.key or student.name),
                                    shown(student.name),
                                    " (%s)" % whose if whose else ""))
    launcher = bool(settings.launcher)
    programs = list(settings.programs)
    for student in everyone:
        out.write("\n%s: %s\n" % (shown(student.key or student.name),
                                   shown(student.name)))
        if not student.folders:
            out.write("  nothing handed in\n")
            continue
        found = finding.Folder(student.folders, places.words)
        missing = []
        for program in programs:
            path, notes = finding.find(student.folders, program, launcher,
                                       found)
            if path is None:
                missing.append(program)
                continue
            said = "found %s, " % where(path)
            how = next((n[len(said):] for n in notes
                        if n.startswith(said)), "")
            out.write("  %s: %s%s\n" % (program, where(path),
                                        " (%s)" % how if how else ""))
        tried = finding.unclaimed(found)
        if missing:
            out.write("  %s: %s\n" % (
                "not found by name or words" if tried else "missing",
                ", ".join(missing)))
        if missing and tried:
            out.write("  only running these would tell which they are:\n")
        for path in tried:
            out.write("    %s\n" % where(path))
    out.write("\n%s\n" % ("passed over, and what the roster made of the "
                           "class:" if lines else "nothing passed over"))
    for line in lines:
        out.write("  %s\n" % line)


def nothing_handed_in(programs, policy):
    """Results for a student of the roster with no folder."""
    found = []
    for program in programs:
        found.append(grading.ProgramResult(
            program, status=records.NOTHING_HANDED_IN, policy=policy))
    return found


def not_graded(programs, error, policy):
    """Results for a folder the grader failed on: each program not graded,
    with what went wrong."""
    why = "the grader could not grade this folder: %s" % (
        shown(str(error)) or type(error).__name__)
    found = []
    for program in programs:
        result = grading.ProgramResult(program, status=records.NOT_GRADED,
                                       policy=policy)
        result.notes.append(why)
        found.append(result)
    return found
