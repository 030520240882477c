#!/usr/bin/env python3
"""Unit tests of grader/roster.py: the students a roster file names (a
plain roster with or without its header, GitHub Classroom's export,
Canvas's gradebook export, last and first names in columns, saved with a
byte order mark, CR LF line ends or blank lines; one whose columns say
nothing refused), which folder is whose by a GitHub username, and which
students the folders of a class are given to (a name's words in the
other order only where no one else fits; a hand-in that fits two, or two
ids that fit one, given to no one); and the dates of Brightspace's
folders.

Run from anywhere: python3 tests/unit_roster.py
"""

import os
import shutil
import sys
import tempfile

import units
from units import same

import handins  # noqa: E402 (made importable by units)
import roster  # noqa: E402

ROOT = tempfile.mkdtemp(prefix="unit-roster-")
BOM = b"\xef\xbb\xbf"
GITHUB_HEAD = b'"identifier","github_username","github_id","name"\n'

# (what, the roster's bytes, (id, name, username) of each student).
READ = [
    ("a header of id and name", b"id,name\n1001,Ann Lee\n1002,Bo Park\n",
     [("1001", "Ann Lee", ""), ("1002", "Bo Park", "")]),
    ("no header: the first two columns",
     b"1001,Ann Lee,ann@school.org\n1002,Bo Park,bo@school.org\n",
     [("1001", "Ann Lee", ""), ("1002", "Bo Park", "")]),
    ("the name's column first", b"Name,ID\nAnn Lee,1001\n",
     [("1001", "Ann Lee", "")]),
    ("a spreadsheet's header, columns after the two",
     b"Email,Student ID,Full Name\nann@school.org,1001,Ann Lee\n",
     [("1001", "Ann Lee", "")]),
    # A spreadsheet's "CSV UTF-8": a byte order mark, CR LF, a quoted
    # comma, blank lines and rows of blanks, blanks around the fields.
    ("a spreadsheet's UTF-8 with its byte order mark",
     BOM + b'ID,Name\r\n1001,"Lee, Ann"\r\n\r\n , \r\n 1002 ,  Bo Park  '
     b'\r\n,,\r\n',
     [("1001", "Lee, Ann", ""), ("1002", "Bo Park", "")]),
    ("letters beyond ASCII",
     "id,name\n1005,Zo\u00eb \u00c5berg\n1006,\u674e\u534e\n".encode(),
     [("1005", "Zo\u00eb \u00c5berg", ""), ("1006", "\u674e\u534e", "")]),
    ("a byte order mark before a roster without a header",
     BOM + b"1001,Ann Lee\n", [("1001", "Ann Lee", "")]),
    ("nothing", b"", []),
    ("only blank lines", b"\n\r\n  \n", []),
    ("only a header", b"id,name\n", []),
    # GitHub Classroom's export: the identifier the teacher typed, the
    # username once the student has joined, the profile's name if any.
    ("GitHub Classroom's export",
     GITHUB_HEAD + b'"ann@school.org","annlee","123","Ann Lee"\n'
     b'"bo@school.org","","",""\n"","carol-x","9",""\n',
     [("ann@school.org", "Ann Lee", "annlee"),
      ("bo@school.org", "bo@school.org", ""),
      ("carol-x", "carol-x", "carol-x")]),
    ("GitHub Classroom's export with a byte order mark, CR LF and blanks",
     BOM + GITHUB_HEAD.replace(b"\n", b"\r\n")
     + b'"ann@school.org","annlee","123",""\r\n\r\n"","","",""\r\n',
     [("ann@school.org", "annlee", "annlee")]),
    ("GitHub's columns in another order and case",
     b"Name , GitHub_Username,Identifier\nAnn Lee,annlee,1001\n",
     [("1001", "Ann Lee", "annlee")]),
]


def read(data):
    path = os.path.join(tempfile.mkdtemp(dir=ROOT), "roster.csv")
    with open(path, "wb") as f:
        f.write(data)
    return [(e.id, e.name, e.username) for e in roster.read(path)]


def reads(data, want):
    return same("the students", read(data), want)


def not_utf8_never_garbled():
    """A roster saved in another encoding is read right or refused (the
    grader's command line then names the file and the reason), never read
    with its names garbled."""
    problems = []
    right = [("1005", "Zo\u00eb \u00c5berg", "")]
    for encoding in ("cp1252", "utf-16"):
        data = "id,name\n1005,Zo\u00eb \u00c5berg\n".encode(encoding)
        try:
            got = read(data)
        except ValueError:
            continue
        problems += same(encoding, got, right)
    return problems


# (a folder's name, the roster's usernames, whose it is).
OWNERS = [
    ("lab-7-arrays-annlee", ["annlee", "bopark"], "annlee"),
    ("lab-7-arrays-ann-lee", ["lee", "ann-lee"], "ann-lee"),
    ("LAB-7-ARRAYS-AnnLee", ["annlee"], "annlee"),
    ("lab-7-arrays-annlee", ["AnnLee"], "AnnLee"),
    ("annlee", ["annlee"], "annlee"),
    ("lab-7-arraysannlee", ["annlee"], None),
    ("lab-7-arrays-lee", ["ann-lee"], None),
    ("lab-7-arrays-annlee-2", ["annlee"], None),
    ("lab-7-arrays-annlee", [], None),
]


def owner(folder, usernames, want):
    return same("owner(%r, %r)" % (folder, usernames),
                roster.owner(folder, usernames), want)


def student(name, number=""):
    found = handins.HandIn(name, number)
    found.folders = ["class/" + name]
    return found


def given(found, entries):
    """Each student of the result as (name, id, folders), and the lines."""
    out, lines = roster.with_roster(found, entries)
    return [(s.name, s.id, s.folders) for s in out], lines


def folders_given_by_name_and_id():
    """A folder is a student's by their id (the export's, or the folder's
    name) or by their name in any order, case or accents; the roster's
    order and names are kept, and the folders no one's come after."""
    found = [student("Lee Ann"), student("bo park"), student("Cy D.", "1003"),
             student("1004"), student("zoe aberg"), student("stranger")]
    entries = [roster.Entry("1001", "Ann Lee"), roster.Entry("1002",
                                                             "Bo Park"),
               roster.Entry("1003", "Cy Diaz"), roster.Entry("1004", "Di Fox"),
               roster.Entry("1005", "Zo\u00eb \u00c5berg"),
               roster.Entry("1006", "Eve Moss")]
    students, lines = given(found, entries)
    return (same("the students", students, [
        ("Ann Lee", "1001", ["class/Lee Ann"]),
        ("Bo Park", "1002", ["class/bo park"]),
        ("Cy Diaz", "1003", ["class/Cy D."]),
        ("Di Fox", "1004", ["class/1004"]),
        ("Zo\u00eb \u00c5berg", "1005", ["class/zoe aberg"]),
        ("Eve Moss", "1006", []),
        ("stranger", "", ["class/stranger"])])
            + same("the lines", lines, ["nothing handed in: Eve Moss",
                                        "not on the roster: stranger"]))


def two_folders_of_one_student():
    students, lines = given([student("Ann Lee"), student("lee ann")],
                            [roster.Entry("1001", "Ann Lee")])
    return (same("the students", students, [
        ("Ann Lee", "1001", ["class/Ann Lee", "class/lee ann"])])
            + same("the lines", lines, []))


def folders_given_by_username():
    """GitHub Classroom's folders hold neither the id nor the name: each
    is given by the username its name ends with, the longest that fits."""
    found = [student("lab-7-arrays-annlee"), student("lab-7-arrays-ann-lee"),
             student("LAB-7-ARRAYS-BoP"), student("lab-7-arrays-stranger")]
    entries = [roster.Entry("ann@school.org", "Ann Lee", "annlee"),
               roster.Entry("1002", "ann-lee", "ann-lee"),
               roster.Entry("bo@school.org", "Bo P", "BoP"),
               roster.Entry("cy@school.org", "cy@school.org", "")]
    students, lines = given(found, entries)
    return (same("the students", students, [
        ("Ann Lee", "ann@school.org", ["class/lab-7-arrays-annlee"]),
        ("ann-lee", "1002", ["class/lab-7-arrays-ann-lee"]),
        ("Bo P", "bo@school.org", ["class/LAB-7-ARRAYS-BoP"]),
        ("cy@school.org", "cy@school.org", []),
        ("lab-7-arrays-stranger", "", ["class/lab-7-arrays-stranger"])])
            + same("the lines", lines, [
                "nothing handed in: cy@school.org",
                "not on the roster: lab-7-arrays-stranger"]))


def other_separators():
    """A roster whose spreadsheet separates its columns with ";" (as one
    set to a language that writes 0,5 saves a CSV) or a tab is read by
    its columns."""
    problems = []
    for mark in (";", "\t"):
        data = ("id%sname\r\n1001%sAnn Lee\r\n1002%sBo Park\r\n"
                % (mark, mark, mark)).encode()
        problems += same("the students of %r" % mark, read(data),
                         [("1001", "Ann Lee", ""), ("1002", "Bo Park", "")])
    return problems


# (what, the roster's bytes, (id, name, username, email, first, last, every
# id) of each student).
COURSES = [
    ("Canvas's gradebook export: its Points Possible row and test student "
     "passed over, the SIS user id the gradebook's, Canvas's own id kept",
     b"Student,ID,SIS User ID,SIS Login ID,Section,Lab 7 (123)\n"
     b"    Points Possible,,,,,10\n"
     b"\"O'Neil, Mary Ann\",41001,S555,moneil,Sec 1,9\n"
     b"\"Student, Test\",99999,,,Sec 1,\n"
     b"Test Student,99998,,,Sec 1,\n",
     [("S555", "O'Neil, Mary Ann", "moneil", "", "Mary Ann", "O'Neil",
       {"S555", "41001"})]),
    ("last and first names in columns",
     b"Last Name,First Name,Student ID,Email\nLee,Ann,1001,ann@school.org\n",
     [("1001", "Ann Lee", "", "ann@school.org", "Ann", "Lee", {"1001"})]),
    ("a tab between columns, a username and no id",
     b"Full Name\tLogin\nAnn Lee\tannlee\n",
     [("annlee", "Ann Lee", "annlee", "", "", "", {"annlee"})]),
    ("an email and no id", b"Name;E-mail\nAnn Lee;ann@school.org\n",
     [("ann@school.org", "Ann Lee", "", "ann@school.org", "", "",
       {"ann@school.org"})]),
]


def reads_course(data, want):
    path = os.path.join(tempfile.mkdtemp(dir=ROOT), "roster.csv")
    with open(path, "wb") as f:
        f.write(data)
    return same("the students", [
        (e.id, e.name, e.username, e.email, e.first, e.last, e.ids)
        for e in roster.read(path)], want)


def refused(data):
    path = os.path.join(tempfile.mkdtemp(dir=ROOT), "roster.csv")
    with open(path, "wb") as f:
        f.write(data)
    try:
        got = [(e.id, e.name) for e in roster.read(path)]
    except roster.NotUnderstood as error:
        return same("the error names the columns expected",
                    "it needs an id column" in str(error), True)
    return ["read as %r, not refused" % got]


def keys_given(found, entries):
    """{the roster entry's key: [the hand-ins' keys]}, and the lines."""
    matching = roster.match(found, entries)
    return ({e.key: [one.key for one in mine]
             for e, mine in matching.given}, matching.lines())


def canvas(name, number):
    one = student(name, number)
    one.order = "last"
    return one


def reversed_only_alone():
    """"Ann Lee" and "Lee Ann" each get their own; Canvas's "leeann" is
    Ann Lee's (its last name first); a comma says the order too."""
    entries = [roster.Entry("1", "Ann Lee"), roster.Entry("2", "Lee Ann"),
               roster.Entry("3", "Bo Park"),
               roster.Entry("4", "Kim", first="Cy", last="Kim")]
    return same("whose", keys_given(
        [student("Lee Ann"), student("ann lee"), canvas("leeann", "41"),
         student("Park, Bo"), canvas("kimcy", "43")], entries)[0],
        {"1": ["ann lee", "41"], "2": ["Lee Ann"], "3": ["Park, Bo"],
         "4": ["43"]})


def by_username_or_email():
    """Blackboard's user name, a folder named by a username or an email
    are the student's whose the roster says they are, before any name."""
    blackboard = student("John Smith", "jsmith")
    blackboard.username = "jsmith"
    entries = [roster.Entry("1", "J. Smith", "jsmith"),
               roster.Entry("2", "John Smith"),
               roster.Entry("3", "Ann Lee", email="Ann@School.org"),
               roster.Entry("4", "Bo Park", "bopark")]
    return same("whose", keys_given(
        [blackboard, student("ann@school.org"), student("BoPark")],
        entries)[0], {"1": ["jsmith"], "2": [], "3": ["ann@school.org"],
                      "4": ["BoPark"]})


def two_ids_never_one():
    """Two of the export's students of one name fit one entry: neither
    gets it, and the line says so; one fitting two entries alike goes
    to neither."""
    got = keys_given([student("Ann Lee", "10001"),
                      student("Ann Lee", "10002")],
                     [roster.Entry("S1", "Ann Lee")])
    both = keys_given([student("Ann Lee")],
                      [roster.Entry("S1", "Ann Lee"),
                       roster.Entry("S2", "Ann Lee")])
    by_id = keys_given([student("Ann Lee", "10001"),
                        student("Ann Lee", "10002")],
                       [roster.Entry("10001", "Ann Lee"),
                        roster.Entry("10002", "Ann Lee")])
    return (same("two ids, one entry", got, ({"S1": []}, [
        "nothing handed in: Ann Lee", "not on the roster: Ann Lee",
        "not on the roster: Ann Lee",
        "given to no one on the roster: Ann Lee (10001) and Ann Lee (10002) "
        "each fit Ann Lee (S1)"]))
            + same("one hand-in, two entries", both, (
                {"S1": [], "S2": []}, [
                    "nothing handed in: Ann Lee", "nothing handed in: Ann Lee",
                    "not on the roster: Ann Lee",
                    "given to no one on the roster: Ann Lee fits Ann Lee (S1) "
                    "and Ann Lee (S2) alike"]))
            + same("two ids, each on the roster", by_id[0],
                   {"10001": ["10001"], "10002": ["10002"]}))


# (a Brightspace folder's date, the next one's, later).
DATES = [("1 December 2026 1015 PM", "2 December 2026 0915 AM"),
         ("Dec 1, 2026 9:15 AM", "Dec 1, 2026 10:15 AM"),
         ("1 December 2026 1159 AM", "1 December 2026 1200 PM"),
         ("30 November 2026 1015 PM", "1 December 2026 1015 AM")]


def dates_in_order(earlier, later):
    a, b = handins.d2l_date(earlier), handins.d2l_date(later)
    return same("%r before %r (%r, %r)" % (earlier, later, a, b),
                a is not None and b is not None and a < b, True)


def brightspace_submissions():
    """Two Brightspace submissions of one student (sharing one of the two
    numbers) are one student, the later graded, the earlier passed over;
    another student of the same name, sharing no number, stays apart."""
    top = tempfile.mkdtemp(dir=ROOT)
    for name in ("7-100 - Ann Lee - 2 December 2026 0915 AM",
                 "9-100 - Ann Lee - 1 December 2026 1015 PM",
                 "8-300 - Ann Lee - 1 December 2026 1015 PM"):
        os.makedirs(os.path.join(top, name))
    found = handins.intake(top, tempfile.mkdtemp(dir=ROOT))
    # Two students' folders with the same numbers stay two.
    other = tempfile.mkdtemp(dir=ROOT)
    for name in ("397-255 - Mary-Ann Smith - Sep 24, 2024 926 PM",
                 "397-255 - John Doe - Sep 24, 2024 926 PM"):
        os.makedirs(os.path.join(other, name))
    two = handins.intake(other, tempfile.mkdtemp(dir=ROOT))
    return (same("the students", sorted(
        (s.key, [os.path.basename(f) for f in s.folders])
        for s in found.students), [
            ("100", ["7-100 - Ann Lee - 2 December 2026 0915 AM"]),
            ("300", ["8-300 - Ann Lee - 1 December 2026 1015 PM"])])
            + same("passed over", [(p.entry, p.whose) for p in found.passed],
                   [("9-100 - Ann Lee - 1 December 2026 1015 PM", "100")])
            + same("two students of the same numbers", sorted(
                (s.key, s.name) for s in two.students), [
                    ("255", "John Doe"),
                    ("255 Mary-Ann Smith", "Mary-Ann Smith")]))


def given_to(folder, name):
    students, _ = given([student(folder)], [roster.Entry("1001", name)])
    return same("the folders of %s" % name, students[0][2],
                ["class/" + folder])


CASES = (
    [("read: %s" % what, lambda c=(data, want): reads(*c))
     for what, data, want in READ]
    + [("read: a roster in another encoding is never garbled",
        not_utf8_never_garbled)]
    + [("owner of %s among %s" % (f, u), lambda c=(f, u, w): owner(*c))
       for f, u, w in OWNERS]
    + [("folders given by name and by id", folders_given_by_name_and_id),
       ("two folders of one student", two_folders_of_one_student),
       ("folders given by GitHub username", folders_given_by_username)])

# A folder may join a name's words with "_" or "-", or run them together.
CASES += [("folder %s given to %s" % (folder, name),
           lambda c=(folder, name): given_to(*c))
          for folder, name in [("ann_lee", "Ann Lee"), ("Lee-Ann", "Ann Lee"),
                               ("MaryJaneSmith", "Mary-Jane Smith"),
                               ("Smith Mary-Jane", "Mary-Jane Smith"),
                               ("lee, ann", "Ann Lee")]]
CASES += [("read: %s" % what, lambda c=(data, want): reads_course(*c))
          for what, data, want in COURSES]
CASES += [("refused: %s" % what, lambda d=data: refused(d))
          for what, data in [("columns that say nothing",
                              b"Pupil,Mark\nAnn,B\n"),
                             ("a name and no id, username or email",
                              b"Name,Section\nAnn Lee,1\n")]]
CASES += [("the other order only where no one else fits",
           reversed_only_alone),
          ("by username or email first", by_username_or_email),
          ("two ids are never one student", two_ids_never_one)]
CASES.append(("Brightspace's submissions of one student",
              brightspace_submissions))
CASES += [("Brightspace's dates: %s before %s" % pair,
           lambda p=pair: dates_in_order(*p)) for pair in DATES]
# A spreadsheet set to a language that writes 0,5 saves ";" between
# columns.
CASES.append(("read: a roster of \";\" or tabs is read by its columns",
              other_separators))

if __name__ == "__main__":
    try:
        status = units.run(CASES)
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
    sys.exit(status)
