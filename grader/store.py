"""The store of a class's results: the records of every student an output
was made from, kept in a JSON file beside it (PATH.records.json for the
output at PATH), so that a run of a few students (--student) is merged
once, by each student's key, and every output is made anew from the
whole class's records rather than from its own file read back.

The file holds:

  format      STORE_FORMAT, by which a store is told from another JSON
  output      the output it is the store of: "csv", "gradebook", "page"
              or "feedback"
  programs    the programs its students were checked for, in order
  mode        how they were checked, in the words of the options
  worth       what the programs are worth together, as the outputs write
              points
  students    one object a student, in the class's order: key, name, id,
              folders, checked (when their checking began, local time to
              the second), mode, policy (the scoring their score is of)
              and results (each program's records)
  files       for feedback, the file the grader wrote for each key, so
              that a file of a student no longer in the class is removed
              and a file the teacher put there is never touched

A record is written as its fields; bytes, tuples, dicts and records are
tagged objects ({"bytes": BASE64}, {"tuple": [...]}, {"dict": [[K, V]]},
{"record": NAME, "fields": {...}}), so that what is read back is what
was written.  The CPU time each run took is left out: it says nothing
of the student, and differs from one run to the next.
"""

import base64
import dataclasses
import json
import os
import time

import case
import grading
import records
import scoring

STORE_FORMAT = "fixed-arrays-grader results 1"
# When a student's checking began, as the store keeps it.
CHECKED = "%Y-%m-%d %H:%M:%S"
# The records a store may hold, by name: every record of records.py, so
# that a new one is stored without a word here, and a check and a
# program's result.  No other class is made from it.
RECORDS = {cls.__name__: cls for cls in [
    c for c in vars(records).values()
    if isinstance(c, type) and dataclasses.is_dataclass(c)]
    + [grading.Check, grading.ProgramResult]}
# Fields a store leaves out: run times, and the scoring, which is kept
# once a student.
LEFT_OUT = {"cpu", "policy"}
STDIN = {"closed": case.CLOSED, "directory": case.DIRECTORY}


def store_path(output):
    """Where the store of the output at `output` (a file or the feedback
    folder) is kept: beside it."""
    return os.path.normpath(output) + ".records.json"


def encoded(value):
    if isinstance(value, bytes):
        return {"bytes": base64.b64encode(value).decode("ascii")}
    if isinstance(value, tuple):
        return {"tuple": [encoded(v) for v in value]}
    if isinstance(value, list):
        return [encoded(v) for v in value]
    if isinstance(value, dict):
        return {"dict": [[encoded(k), encoded(v)] for k, v in value.items()]}
    for word, mark in STDIN.items():
        if value is mark:
            return {"stdin": word}
    if dataclasses.is_dataclass(value):
        return {"record": type(value).__name__, "fields": {
            f.name: encoded(getattr(value, f.name))
            for f in dataclasses.fields(value) if f.name not in LEFT_OUT}}
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    raise TypeError("a store cannot hold %r" % (value,))


def decoded(value, policy=None):
    if isinstance(value, list):
        return [decoded(v, policy) for v in value]
    if not isinstance(value, dict):
        return value
    if "bytes" in value:
        return base64.b64decode(value["bytes"])
    if "tuple" in value:
        return tuple(decoded(v, policy) for v in value["tuple"])
    if "dict" in value:
        return {decoded(k, policy): decoded(v, policy)
                for k, v in value["dict"]}
    if "stdin" in value:
        return STDIN[value["stdin"]]
    cls = RECORDS[value["record"]]
    fields = {k: decoded(v, policy) for k, v in value["fields"].items()}
    if cls is grading.ProgramResult:
        fields["policy"] = policy
    return cls(**fields)


def policy_of(data):
    """The scoring a student was checked with, from its fields."""
    policy = scoring.Policy()
    for name, value in data.items():
        setattr(policy, name, decoded(value))
    return policy


class Store:
    """The records one output is made from: the students, in the class's
    order, each by key with the mode they were checked in, and for
    feedback the files written.  `programs`, `mode` and `worth` are this
    run's; `checked` makes a student read back (reporters.Checked)."""

    def __init__(self, output, kind, programs, mode, worth, checked):
        self.checked = checked
        self.output = output
        self.path = store_path(output)
        self.kind = kind
        self.programs = list(programs)
        self.mode = mode
        self.worth = worth
        # key: (Checked, the mode it was checked in)
        self.students = {}
        self.files = {}

    def read(self):
        """What the store beside the output held before: (its programs,
        mode and worth, its students as the Store's, its files), or None
        when there is none."""
        try:
            with open(self.path, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError):
            return None
        if not isinstance(data, dict) or data.get("format") != STORE_FORMAT:
            return None
        try:
            students = {}
            for one in data["students"]:
                policy = policy_of(one["policy"])
                checked = self.checked(
                    one["name"], decoded(one["results"], policy), one["id"],
                    one["folders"], time.mktime(time.strptime(
                        one["checked"], CHECKED)), one["key"])
                students[one["key"]] = (checked, one["mode"])
            return (data["programs"], data["mode"], data["worth"], students,
                    dict(data.get("files", {})))
        except (KeyError, TypeError, ValueError, AttributeError):
            # Changed by hand, or cut short: no store the outputs can be
            # made from, which --student then refuses.
            return None

    def keep(self, before):
        """Takes the students and files of the store read before."""
        self.students = dict(before[3])
        self.files = dict(before[4])

    def add(self, one):
        """A student checked: replaces the one of the same key where it
        stands, or comes after the others.  One checked again without an
        id (no roster given this time) is the one student of that name,
        where there is one, and keeps the id and key they had.  Returns
        the student as the store holds them."""
        if one.key not in self.students and not one.id:
            named = [k for k, (c, _) in self.students.items()
                     if c.name == one.name]
            if len(named) == 1:
                one = dataclasses.replace(one, key=named[0])
        had = self.students.get(one.key)
        if had is not None and not one.id and had[0].id:
            one = dataclasses.replace(one, id=had[0].id)
        self.students[one.key] = (one, self.mode)
        return one

    def everyone(self):
        return [one for one, _ in self.students.values()]

    def mode_of(self, key):
        return self.students[key][1]

    def write(self):
        """Writes the store anew beside itself and moves it over the old
        one, so that a reader never finds half of it."""
        data = {
            "format": STORE_FORMAT, "output": self.kind,
            "programs": self.programs, "mode": self.mode,
            "worth": self.worth, "students": [{
                "key": one.key, "name": one.name, "id": one.id,
                "folders": list(one.folders),
                "checked": time.strftime(CHECKED,
                                         time.localtime(one.began)),
                "mode": mode,
                "policy": {k: encoded(v) for k, v in vars(
                    one.results[0].policy if one.results else
                    scoring.Policy()).items()},
                "results": encoded(one.results)}
                for one, mode in self.students.values()]}
        if self.kind == "feedback":
            data["files"] = self.files
        part = self.path + ".part"
        with open(part, "w", encoding="utf-8") as f:
            # Every character escaped: a name that is not UTF-8 (its bytes
            # kept as surrogates) is written, and read back, as it is.
            json.dump(data, f, indent=1)
            f.write("\n")
        os.replace(part, self.path)
