"""A class's roster: who the students are, and which hand-ins are theirs.

A plain roster names each student's id and name; handins.with_roster finds
their folders by either.  GitHub Classroom's export names each student's
GitHub username too, and its assignment's repositories are cloned into
folders named after the assignment and that username
("lab-7-arrays-annlee"), which hold neither the id nor the name: such a
folder is the student's whose username ends it.
"""

import handins

# The columns of GitHub Classroom's roster export.
GITHUB_COLUMNS = ("identifier", "github_username")


class Entry:
    """One student of a roster: the id for the gradebook, the name to
    show, and the GitHub username, if the roster gives one."""

    def __init__(self, number, name, username=""):
        self.id = number
        self.name = name
        self.username = username


def read(path):
    """The roster's students, in its order."""
    rows = handins.roster_rows(path)
    head = [c.strip().casefold() for c in rows[0]] if rows else []
    if not all(c in head for c in GITHUB_COLUMNS):
        return [Entry(number, name)
                for number, name in handins.read_roster(path)]
    at = {c: head.index(c) for c in head}
    entries = []
    for row in rows[1:]:
        def field(column):
            i = at.get(column)
            return row[i].strip() if i is not None and i < len(row) else ""
        username = field("github_username")
        # The identifier is what the teacher typed for the student (a
        # number, an address or a name), and the gradebook's id; the name
        # is the GitHub profile's, often left empty, and then the
        # username tells the student better than an id twice.
        number = field("identifier") or username
        name = field("name") or username or number
        if name:
            entries.append(Entry(number, name, username))
    return entries


def owner(folder_name, usernames):
    """The username a folder's name ends with, after the assignment's
    name and a "-" (or that is the whole name), the longest where two fit
    ("lab-7-arrays-ann-lee" is ann-lee's, not lee's); None when none
    does.  GitHub's usernames are the same in any case."""
    name = folder_name.casefold()
    fits = [u for u in usernames
            if name == u.casefold() or name.endswith("-" + u.casefold())]
    return max(fits, key=len) if fits else None


def with_roster(found, entries):
    """The roster's students with their folders, then those whose folders
    are no one's on it, and the lines that say who handed in nothing and
    which folders are not on the roster (see handins.with_roster).  A
    folder named after a GitHub username is given that student's id, by
    which it is found."""
    by_username = {e.username: e for e in entries if e.username}
    for student in found:
        if student.id:
            continue
        username = owner(student.name, by_username)
        if username is not None:
            student.id = by_username[username].id
    return handins.with_roster(found, [(e.id, e.name) for e in entries])
