"""Who is checked, in turn: a class's students (unpacked, matched with the
roster, picked by --student), or the one folder or program given, which
is a class of one; each student, once checked, is told to the reporters,
so that a run that is stopped keeps what it checked."""

import dataclasses
import os
import time

import grading
import handins
import options
import records
import roster
from cache import remove, untrack
from checking import Stop
from reporters import Checked
from showing import name as shown


@dataclasses.dataclass
class Student:
    """One student to check: their name, the folders they handed in, their
    id on the roster, the key that tells them from every other student of
    the class, and the results when they are checked already."""

    name: str
    folders: list
    id: str = ""
    key: str = ""
    results: list = None
    # When the checking of results given already began.
    began: float = None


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
    # One budget for all that is unpacked, the zips in zips among it.
    budget = handins.Budget()
    top, said = handins.class_folder(whole, scratch, budget)
    if said:
        grader.say("%s: %s" % (shown(whole), said))
    everyone, lines = handins.students(top, scratch, budget)
    if top != whole:
        grader.places.add(os.path.join(scratch, "class"), whole)
    for student in everyone:
        for made, origin in student.made_from.items():
            grader.places.add(made, origin)
    if settings.roster:
        everyone, more = roster.with_roster(everyone,
                                            read_roster(settings.roster))
        lines += more
    if settings.students:
        # After the roster, so that a student is found by the roster's
        # name and keeps its id, and no one else on it is taken for
        # nothing handed in.
        everyone, said = picked(everyone, settings.students)
        lines = [line for line in lines if not is_roster_line(line)
                 or any(line.endswith(": " + shown(s.name))
                        for s in everyone)]
        lines += ["no student %s in %s" % (shown(name), shown(whole))
                  for name in said]
    for line in lines:
        grader.say(line)
    if not everyone:
        grader.say("no student folder in %s" % shown(whole))
    return [Student(s.name, s.folders, s.id) for s in everyone]


def read_roster(path):
    try:
        return roster.read(path)
    except UnicodeDecodeError:
        # A spreadsheet's "CSV" is often in the system's own encoding,
        # which cannot be told apart by reading it.
        raise OSError("cannot read %s: it is not UTF-8 text; save it from "
                      "the spreadsheet as CSV UTF-8" % shown(path)) from None
    except OSError as error:
        raise OSError("cannot read %s: %s" % (shown(path), error.strerror)) \
            from None


def picked(everyone, asked):
    """The students --student names (by name, as a report shows it, or
    by id), and the names given that are no one's."""
    asked = set(asked)
    chosen = [s for s in everyone if {s.name, shown(s.name), s.id} & asked]
    known = set()
    for s in chosen:
        known |= {s.name, shown(s.name), s.id}
    asked.discard("")
    return chosen, sorted(asked - known)


def is_roster_line(line):
    return line.startswith(("nothing handed in: ", "not on the roster: "))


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
