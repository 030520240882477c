"""The command that checks a program again: the one way it is built, for
a check's "to run this check again", a learner's "to see them all" and
the reports of Gradescope and GitHub Classroom."""

import os

import inputs
import options
import running
from limits import LIMITS
from showing import name as shown, quote

GRADER = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(GRADER, "check")


def shell(words):
    """The command's words as one line for a shell."""
    return " ".join(quote(w) for w in words)


class Places:
    """Each folder or file the grader made of a class's hand-ins, and the
    zip or file it was made from: what the grader unpacked or copied is
    removed at its end, so a command names the file the teacher has, or
    the path in the zip."""

    def __init__(self):
        self.made_from = {}

    def add(self, made, origin):
        self.made_from[os.path.abspath(made)] = origin

    def place(self, path):
        """The path a command gives for a program at `path`, and the zip
        to unpack first, in words ("" when there is none)."""
        path = os.path.abspath(path)
        for made, origin in self.longest():
            if path == made:
                return self.place(origin)
            if inside(path, made):
                return os.path.relpath(path, made), self.unpacked(origin)
        return path, ""

    def unpacked(self, path):
        """A zip, in words, named as the teacher has it."""
        path = os.path.abspath(path)
        for made, origin in self.longest():
            if path == made:
                return self.unpacked(origin)
            if inside(path, made):
                return "%s of %s" % (shown(os.path.relpath(path, made)),
                                     self.unpacked(origin))
        return shown(path)

    def words(self, path):
        """A path in the words of a report: a file the grader unpacked
        from a zip as the zip and its path in it ("Lab7.zip:
        Lab7/flat_rate_pay.cpp"), a copy it made as the file it was made
        from, any other as it is."""
        whole = os.path.abspath(path)
        for made, origin in self.longest():
            if whole == made:
                return self.words(origin)
            if inside(whole, made):
                return "%s: %s" % (self.words(origin),
                                   shown(os.path.relpath(whole, made)))
        return shown(path)

    def longest(self):
        return sorted(self.made_from.items(), key=lambda item: -len(item[0]))


def inside(path, folder):
    """Whether `path`, whole, is below `folder`, whole."""
    return os.path.commonpath([path, folder]) == folder and path != folder


def for_student(program, own, case):
    """The command a student's feedback gives for one check: from the
    student's own folder, where `own` is the file handed in, and in the
    grader's plain mode, as a student runs it at home."""
    return shell(["grader/check", program, own, "--case", case])


def command(settings, program, path, places, memcheck=None, every=False):
    """The words of the command that checks this program again, without
    --case: where both --sanitize and --valgrind were given, the command
    of the pass that ran the check, memcheck or not; with `every`, the one
    that shows every way the program failed.
    For GitHub Classroom it is written from the top of the student's
    repository, where the student can run it; elsewhere with absolute
    paths, to run from any folder."""
    s = settings
    if s.github_classroom:
        words = [os.path.relpath(CHECK), program, os.path.relpath(path)]
    elif s.gradescope and len(s.what) == 1:
        # The grader's own folder and the submission's are Gradescope's,
        # where the student cannot go: the command is the one that runs
        # in a clone of this repository with the hand-in copied in.
        words = ["grader/check", program, os.path.relpath(path, s.what[0])]
    else:
        words = [CHECK, program, places.place(path)[0]]
    flags = {"sanitize": s.sanitize and not memcheck and not s.learner,
             "no_sanitize": s.no_sanitize,
             "valgrind": s.valgrind if memcheck is None else memcheck,
             "no_sandbox": s.no_sandbox, "crlf": s.crlf, "libcxx": s.libcxx,
             "exact": s.exact, "all": s.all}
    for flag in ("sanitize", "no_sanitize", "valgrind", "no_sandbox",
                 "crlf", "libcxx", "exact", "all"):
        if flags[flag]:
            words.append("--" + flag.replace("_", "-"))
    for limit in LIMITS:
        value = getattr(s.limit_options, limit.dest)
        if value != (limit.default or None):
            words.append("%s=%g" % (limit.option, value))
    if s.timeout != options.DEFAULT_TIMEOUT:
        words.append("--timeout=%g" % s.timeout)
    if s.scoring:
        words.append("--scoring=" + os.path.abspath(s.scoring))
    if s.max_output != running.OUTPUT_CAP:
        words.append("--max-output=%d" % s.max_output)
    words += ["--launcher=" + w for w in s.launcher]
    if every:
        for option, value, default in (
                ("count", s.count, inputs.DEFAULT_COUNT),
                ("seed", s.seed, inputs.DEFAULT_SEED)):
            if value != default:
                words.append("--%s=%d" % (option, value))
        words.append("--all")
    return words
