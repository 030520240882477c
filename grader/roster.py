"""A class's roster: who the students are, and which hand-ins are theirs.

A roster is a CSV as a course exports it: a header that names its columns
(an id, a name or a first and a last name, an email, a username, in any
order and case), separated by commas, ";" or tabs.  Canvas's gradebook
export is one ("Student,ID,SIS User ID,SIS Login ID,Section,...", with a
"Points Possible" row and a test student to pass over); GitHub
Classroom's is another ("identifier","github_username",...).  A roster
whose columns are not understood is refused rather than read wrong.

Each hand-in goes to one roster entry at the most: by an id (the
export's, or the folder's name), by a username (a GitHub Classroom
folder's name ends with it, a Canvas or Blackboard export names it), or
by the name in the order the roster and the export give it.  A name's
words in the other order are taken only where no one else fits; a hand-in
that fits two entries as well goes to neither, and the matching says so.
"""

import dataclasses
import re

import handins
from showing import name as shown

# The columns of GitHub Classroom's roster export.
GITHUB_COLUMNS = ("identifier", "github_username")
# Each kind of column, by the names a course's export gives it (compared
# without case, blanks around them and "_"); of two id columns, the first
# here is the gradebook's id and the others are the same student's too.
COLUMNS = {
    "id": ("sis user id", "student id", "student number", "id number",
           "sis id", "id", "number", "identifier", "student no"),
    "name": ("name", "full name", "student", "student name"),
    "first": ("first name", "given name", "first", "firstname"),
    "last": ("last name", "surname", "family name", "last", "lastname"),
    "email": ("email", "e-mail", "email address", "mail"),
    "username": ("github username", "username", "user name", "login",
                 "sis login id", "login id", "user id"),
}
# Rows of Canvas's gradebook export that are no student.
NOT_STUDENTS = ("points possible", "test student", "student, test")
EXPECTED = ("an id column (id, student id, sis user id, number or "
            "identifier) or a username or email column, and a name column "
            "(name, student, full name, or first name and last name)")


class NotUnderstood(ValueError):
    """A roster whose columns say nothing the grader can read."""


class Entry:
    """One student of a roster: the id for the gradebook, the name to
    show, the username and email if the roster gives them, every id it
    gives (Canvas's own beside the institution's), and the first and last
    name where the roster says which is which."""

    def __init__(self, number, name, username="", email="", ids=(),
                 first="", last=""):
        self.id = number
        self.name = name
        self.username = username
        self.email = email
        self.ids = {i for i in (number,) + tuple(ids) if i}
        self.first = first
        self.last = last

    @property
    def key(self):
        return self.id or self.username or self.email or self.name


def column_of(cell):
    text = re.sub(r"[\s_]+", " ", cell.strip().casefold()).strip()
    for kind, names in COLUMNS.items():
        if text in names:
            return kind, names.index(text)
    return None, None


def header(row):
    """{kind: [column, ...]} of a header row, each kind's columns in the
    order of preference."""
    found = {}
    for at, cell in enumerate(row):
        kind, rank = column_of(cell)
        if kind:
            found.setdefault(kind, []).append((rank, at))
    return {k: [at for _, at in sorted(v)] for k, v in found.items()}


def read(path):
    """The roster's students, in its order; NotUnderstood when its columns
    are not ones a roster has."""
    rows = handins.roster_rows(path)
    if not rows:
        return []
    at = header(rows[0])
    if not at:
        if looks_like_data(rows[0]):
            # No header: the first two columns are the id and the name.
            return [Entry(row[0].strip(), row[1].strip()) for row in rows
                    if len(row) > 1 and row[0].strip()]
        raise NotUnderstood(
            "the roster's columns (%s) are not understood: it needs %s"
            % (", ".join(c.strip() for c in rows[0]), EXPECTED))
    named = "name" in at or "first" in at or "last" in at
    if not named and "username" not in at or not (
            "id" in at or "username" in at or "email" in at):
        raise NotUnderstood(
            "the roster's columns (%s) are not understood: it needs %s"
            % (", ".join(c.strip() for c in rows[0]), EXPECTED))
    entries = []
    for row in rows[1:]:
        def field(kind, which=0):
            columns = at.get(kind, [])
            i = columns[which] if which < len(columns) else None
            return row[i].strip() if i is not None and i < len(row) else ""
        first, last = field("first"), field("last")
        name = field("name") or " ".join(w for w in (first, last) if w)
        if name.casefold() in NOT_STUDENTS or not any(c.strip()
                                                      for c in row):
            continue
        if not first and not last and "," in name:
            # "Lee, Ann": the last name first, as a gradebook lists them.
            last, first = [p.strip() for p in name.split(",", 1)]
        ids = [field("id", i) for i in range(len(at.get("id", [])))]
        username = field("username")
        email = field("email")
        # The identifier GitHub Classroom's teacher typed may be empty
        # until then; the username tells the student better than nothing.
        number = next((i for i in ids if i), "") or username or email
        name = name or username or number
        if name or number:
            entries.append(Entry(number, name, username, email, ids,
                                 first, last))
    return entries


def looks_like_data(row):
    """Whether a first row is a student's (an id and a name) rather than a
    header of columns this reader does not know."""
    return len(row) > 1 and bool(re.search(r"\d", row[0])) and \
        bool(re.search(r"[^\W\d_]", row[1]))


def owner(folder_name, usernames):
    """The username a folder's name ends with, after the assignment's
    name and a "-" (or that is the whole name), the longest where two fit
    ("lab-7-arrays-ann-lee" is ann-lee's, not lee's); None when none
    does.  GitHub's usernames are the same in any case."""
    name = folder_name.casefold()
    fits = [u for u in usernames
            if name == u.casefold() or name.endswith("-" + u.casefold())]
    return max(fits, key=len) if fits else None


def words_of(name):
    words = re.split(r"[\s,_]+", handins.alphabetical(name)[0])
    words = [re.sub(r"[^\w]", "", w) for w in words]
    return [w for w in words if w]


def forms(entry):
    """(the ways the entry's name is written first name first, and the
    ways last name first): run together, without case, accents or
    marks."""
    if entry.first or entry.last:
        first, last = words_of(entry.first), words_of(entry.last)
        return {"".join(first + last)}, {"".join(last + first)}
    words = words_of(entry.name)
    if not words:
        return set(), set()
    # Which words are the last name is not known: any split of them.
    return {"".join(words)}, {"".join(words[k:] + words[:k])
                              for k in range(1, len(words))} or \
        {"".join(words)}


def hand_in_form(found):
    """(how a hand-in's name is written, run together, and in which order:
    "first", "last" or "" when not known)."""
    name = found.name
    order = getattr(found, "order", "")
    if "," in name and not order:
        last, first = name.split(",", 1)
        return "".join(words_of(first) + words_of(last)), "first"
    return "".join(words_of(name)), order


def fits(found, entries, usernames):
    """The entries a hand-in fits at its best, and how: "id", "name" (in
    the order known) or "either order"."""
    by_id = [e for e in entries if found.id and found.id in e.ids
             or found.name in e.ids]
    login = getattr(found, "username", "")
    by_id += [e for e in entries if e not in by_id and (
        e.username and (login and login.casefold() == e.username.casefold()
                        or found.name.casefold() == e.username.casefold())
        or e.email and found.name.casefold() == e.email.casefold())]
    if not by_id and usernames:
        username = owner(found.name, usernames)
        by_id = [e for e in entries if e.username == username]
    if by_id:
        return by_id, "id"
    form, order = hand_in_form(found)
    if not form:
        return [], ""
    # A name whose order the export says (Canvas's last name first, a
    # comma's) is compared with the roster's name in that order; one
    # whose order is not known is compared in the order written.
    known = [e for e in entries
             if form in forms(e)[1 if order == "last" else 0]]
    if known:
        return known, "name"
    either = [e for e in entries if form in forms(e)[0] | forms(e)[1]]
    return either, "either order" if either else ""


@dataclasses.dataclass
class Unmatched:
    """Hand-ins the roster could not give to one student: one that fits
    several entries as well as each other, or several of the export's
    students (two ids) that fit one entry."""

    found: list
    entries: list

    def line(self):
        def one(found):
            return shown(found.name) + ("" if found.key == found.name
                                        else " (%s)" % shown(found.key))
        entries = and_list(["%s (%s)" % (shown(e.name), shown(e.key))
                            for e in self.entries])
        if len(self.found) == 1:
            return "given to no one on the roster: %s fits %s alike" % (
                one(self.found[0]), entries)
        return "given to no one on the roster: %s each fit %s" % (
            and_list([one(f) for f in self.found]), entries)


def and_list(words):
    return ", ".join(words[:-1]) + " and " + words[-1] if len(words) > 1 \
        else "".join(words)


@dataclasses.dataclass
class Matching:
    """What the roster made of a class's hand-ins: each roster entry with
    the hand-ins that are theirs (in the roster's order), the entries with
    none, the hand-ins on no one's row, and of those the ones that fit two
    entries."""

    given: list
    nothing: list
    strangers: list
    unmatched: list

    def lines(self, keep=None):
        """The report's lines, of the students `keep` holds when it is
        given (a set of keys)."""
        out = []
        for entry in self.nothing:
            if keep is None or entry.key in keep:
                out.append("nothing handed in: %s" % shown(
                    entry.name))
        for found in self.strangers:
            if keep is None or found.key in keep:
                out.append("not on the roster: %s" % shown(
                    found.name))
        for miss in self.unmatched:
            if keep is None or any(f.key in keep for f in miss.found) or \
                    any(e.key in keep for e in miss.entries):
                out.append(miss.line())
        return out


def match(found, entries):
    """Gives each hand-in of `found` to the one entry it fits best; see
    Matching."""
    usernames = [e.username for e in entries if e.username]
    claims = {id(e): [] for e in entries}
    unmatched, strangers = [], []
    for one in found:
        fit, how = fits(one, entries, usernames)
        if len(fit) == 1:
            claims[id(fit[0])].append((one, how))
        elif fit:
            unmatched.append(Unmatched([one], fit))
            strangers.append(one)
        else:
            strangers.append(one)
    given = []
    for entry in entries:
        mine = claims[id(entry)]
        ids = {one.id for one, _ in mine if one.id}
        if len(ids) > 1:
            # Two students of the export (two ids) are never one: only an
            # id the roster gives them settles whose the row is.
            by_id = [(one, how) for one, how in mine if how == "id"]
            others = [one for one, how in mine if how != "id"]
            if not by_id:
                unmatched.append(Unmatched([one for one, _ in mine],
                                           [entry]))
                others = [one for one, _ in mine]
            strangers += others
            mine = by_id
        given.append((entry, [one for one, _ in mine]))
    order = {id(one): n for n, one in enumerate(found)}
    strangers.sort(key=lambda one: order[id(one)])
    nothing = [entry for entry, mine in given if not mine]
    return Matching(given, nothing, strangers, unmatched)


def with_roster(found, entries):
    """The roster's students with their folders, then those whose folders
    are no one's on it, and the lines that say who handed in nothing and
    which folders are not on the roster."""
    matching = match(found, entries)
    out = []
    for entry, mine in matching.given:
        student = handins.HandIn(entry.name, entry.id)
        for one in mine:
            student.folders += one.folders
        out.append(student)
    return out + matching.strangers, matching.lines()
