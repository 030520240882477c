"""grader/check's options: the parser, and the settings one command runs
with, made once from the options, checked before anything runs and not
changed after."""

import argparse
import dataclasses
import os
import types

import finding
import inputs
import running
from limits import LIMITS, limits_of, limits_shown
import scoring
from programs import PROGRAMS
from showing import name as shown

DEFAULT_TIMEOUT = 5.0
DEFAULT_BUDGET = 120.0


# What check --help says first.
DESCRIPTION = """\
The grader's command line: one program, a student's folder, or a class.

  check PROGRAM PATH        one program, built or a .cpp source
  check FOLDER              every program found in a student's folder
  check --class FOLDER      every student folder one level down

Exit status: 0 when everything checked passed, 1 when something failed or
was missing, 2 when the command itself is wrong.  With --github-classroom
it is 0 whatever the result, so that the reporter step still runs.
"""


def positive(kind):
    """An argparse type: a number of that kind, above zero and finite."""
    def convert(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError("not a number: %r" % text)
        if not 0 < value < float("inf"):
            raise argparse.ArgumentTypeError(
                "must be a finite number above 0: %r" % text)
        return value
    return convert


def count(text):
    """An argparse type: a whole number, 0 or more."""
    if not text.isdigit():
        raise argparse.ArgumentTypeError("not a count: %r" % text)
    return int(text)


def parser():
    p = argparse.ArgumentParser(
        prog="check", description=DESCRIPTION,
        usage="check [options] PROGRAM PATH\n"
              "       check [options] FOLDER\n"
              "       check [options] --class FOLDER",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", nargs="*", metavar="PROGRAM PATH | FOLDER",
                   help="a program's name and its path (a built program or "
                        "its .cpp), or a student's folder")
    p.add_argument("--class", dest="whole_class", metavar="FOLDER",
                   help="check every student's folder in FOLDER")
    p.add_argument("--program", action="append", default=[],
                   choices=PROGRAMS, metavar="NAME",
                   help="check only this program (repeatable); the others "
                        "are not counted as missing")
    p.add_argument("--case", metavar="NAME",
                   help="run only the check of this name, as a failure "
                        "report prints it")
    p.add_argument("--roster", metavar="FILE",
                   help="with --class, a CSV of the students (an id and "
                        "a name, or first and last names, an email, a "
                        "username, in columns the header names; a "
                        "gradebook export): each gets a row, handed in "
                        "or not")
    p.add_argument("--student", action="append", default=[],
                   metavar="NAME",
                   help="with --class, check only this student (repeatable), "
                        "keeping the other students' rows in the CSV, "
                        "gradebook and page written before")
    p.add_argument("--details", action="store_true",
                   help="with --class, show every failure in full")
    p.add_argument("--list", action="store_true",
                   help="only list who was found and which file is which "
                        "program, and what was passed over and why; "
                        "nothing is built or run")
    # A run spends much of its time starting and waiting, so two runs per
    # core keep every core busy.
    p.add_argument("-j", "--jobs", type=positive(int),
                   default=2 * (os.cpu_count() or 1),
                   metavar="N",
                   help="runs at once (default: two per core, %(default)s)")
    p.add_argument("--timeout", type=positive(float), default=DEFAULT_TIMEOUT,
                   metavar="SECONDS",
                   help="seconds of CPU time one run may take (default "
                        "%(default)g); one that waits is stopped at "
                        + str(running.WALL_FACTOR) + " times that")
    p.add_argument("--budget", type=positive(float), default=DEFAULT_BUDGET,
                   metavar="SECONDS",
                   help="seconds of CPU time all runs of one program may "
                        "take (default %(default)g)")
    p.add_argument("--max-output", type=positive(int),
                   default=running.OUTPUT_CAP,
                   metavar="BYTES",
                   help="stop a run whose standard output or error passes "
                        "this (default %(default)d)")
    p.add_argument("--count", type=count, default=inputs.DEFAULT_COUNT,
                   metavar="N",
                   help="random inputs per program (default %(default)d)")
    p.add_argument("--seed", type=int, default=inputs.DEFAULT_SEED,
                   metavar="N",
                   help="seed of the first random input")
    p.add_argument("--sanitize", action="store_true",
                   help="build sources with -fsanitize=address,undefined; "
                        "a sanitizer's report fails its check and costs "
                        "the program a share of its points")
    p.add_argument("--no-sanitize", action="store_true",
                   help="for one program's source, build it without the "
                        "sanitizers, which are used by default there")
    p.add_argument("--valgrind", action="store_true",
                   help="run the table's cases under valgrind's memcheck "
                        "(with --sanitize, as a pass of their own); an "
                        "error fails its check and costs the program a "
                        "share of its points")
    p.add_argument("--all", action="store_true",
                   help="for one program's source, show every way it "
                        "failed, not only the first few")
    p.add_argument("--exact", action="store_true",
                   help="count a near miss (output that differs only in "
                        "blanks, line breaks at its end, the case of its "
                        "letters, or extra text on standard error) as "
                        "failed")
    p.add_argument("--scoring", metavar="FILE",
                   help="take the points, shares and checks that count "
                        "from FILE (JSON, as grader/scoring.json)")
    p.add_argument("--no-sandbox", action="store_true",
                   help="run programs without bubblewrap's isolation "
                        "(the limits below still hold)")
    for limit in LIMITS:
        p.add_argument(limit.option, type=positive(limit.kind),
                       default=limit.default or None, metavar=limit.metavar,
                       help=limit.help)
    p.add_argument("--csv", metavar="FILE",
                   help="write one row per student and program")
    p.add_argument("--gradebook", metavar="FILE",
                   help="write one row per student: total, and a score "
                        "per program (UTF-8 with a BOM, for a spreadsheet)")
    p.add_argument("--feedback", metavar="FOLDER",
                   help="write a report for each student into FOLDER, "
                        "written for the student: each fault once, no path "
                        "but their own files'")
    p.add_argument("--html", metavar="FILE",
                   help="write a page with a grid of students by programs")
    p.add_argument("--gradescope", metavar="FILE",
                   help="write Gradescope's results.json for one student")
    p.add_argument("--random-visibility", default="after_due_date",
                   choices=("visible", "after_due_date", "after_published",
                            "hidden"),
                   help="with --gradescope, when a student sees the tests of "
                        "random inputs (default %(default)s); the tables' "
                        "cases show at once")
    p.add_argument("--github-classroom", action="store_true",
                   help="append GitHub Classroom's result to $GITHUB_OUTPUT")
    # For running the project's own Windows build under wine.
    p.add_argument("--launcher", action="append", default=[],
                   metavar="WORD", help="a word to put before the program "
                   "(repeatable), such as wine")
    p.add_argument("--crlf", action="store_true",
                   help="expect CR LF line ends, as a Windows program writes")
    p.add_argument("--libcxx", action="store_true",
                   help="the built programs use LLVM's libc++ (as clang++ "
                   "on macOS builds them): expect its reading of numbers; "
                   "sources are still built with g++")
    return p




class Usage(Exception):
    """The command itself is wrong: what is wrong, for the user."""


@dataclasses.dataclass(frozen=True)
class Settings:
    """What one command runs with, checked; made once by settings()."""

    # One program (its name and path), one folder, or nothing with
    # whole_class.
    what: tuple
    whole_class: object
    # Each program once, in the order given; every program when none was.
    programs: tuple
    case: object
    roster: object
    students: tuple
    details: bool
    # Only list the hand-ins (--list): nothing is built or run.
    list: bool
    jobs: int
    timeout: float
    budget: float
    max_output: int
    count: int
    seed: int
    # Whether sources are built with the sanitizers, a learner's included.
    sanitize: bool
    no_sanitize: bool
    valgrind: bool
    all: bool
    exact: bool
    # The scoring file given, and the scoring it makes (--exact counted).
    scoring: object
    policy: scoring.Policy
    no_sandbox: bool
    # The limits' options by their attribute's name, as running reads them.
    limit_options: types.SimpleNamespace
    csv: object
    gradebook: object
    feedback: object
    html: object
    gradescope: object
    random_visibility: str
    github_classroom: bool
    # The file GitHub Actions reads outputs from, with --github-classroom.
    github_output: object
    launcher: tuple
    crlf: bool
    libcxx: bool
    # A learner checking one source of their own: the sanitizers unless
    # they say otherwise, and a report that keeps to mending the program.
    learner: bool

    @property
    def one_program(self):
        return len(self.what) == 2

    @property
    def is_class(self):
        return self.whole_class is not None

    @property
    def limits(self):
        """The Limits each run has."""
        return limits_of(self.limit_options)

    def limits_words(self):
        return limits_shown(self.limit_options)

    def memcheck(self):
        """Whether the first pass runs under valgrind: with --sanitize as
        well, valgrind has a pass of its own (it cannot run a sanitized
        program)."""
        return self.valgrind and not self.sanitize

    def mode_words(self):
        """How the programs were checked, in the words of the options."""
        words = [w for flag, w in ((self.sanitize, "--sanitize"),
                                   (self.valgrind, "--valgrind"),
                                   (self.no_sandbox, "--no-sandbox"))
                 if flag]
        words.append("--timeout=%g" % self.timeout)
        return "checked with " + " ".join(words)


def writable(path):
    """Tells whether a file can be written at path (its folder exists)."""
    folder = os.path.dirname(os.path.abspath(path))
    return os.path.isdir(folder) and os.access(folder, os.W_OK) and \
        not os.path.isdir(path)


def settings(args, environ=os.environ):
    """The Settings that parsed options give, or Usage with the first
    thing wrong in them; `args` is left as it was."""
    what = tuple(args.what)
    if args.whole_class is not None:
        if what:
            raise Usage("--class takes one folder, the one that holds "
                        "the students' folders, and nothing else")
        if not os.path.isdir(args.whole_class) and not (
                os.path.isfile(args.whole_class)
                and args.whole_class.lower().endswith(".zip")):
            raise Usage("%s is not a folder or a .zip"
                        % shown(args.whole_class))
        if args.gradescope:
            raise Usage("--gradescope writes the results of one student: "
                        "check one folder, not a class")
    elif len(what) == 2:
        program, path = what
        if os.path.isdir(program):
            raise Usage("one student's folder at a time; for a class, "
                        "--class FOLDER checks every folder in FOLDER")
        if program not in PROGRAMS:
            raise Usage("no program named %r; the programs are: %s"
                        % (program, ", ".join(PROGRAMS)))
        if not os.path.isfile(path):
            raise Usage("no program at %s" % shown(path))
    elif len(what) == 1:
        if not os.path.isdir(what[0]):
            raise Usage("%s is not a folder (to check one program, give "
                        "its name and its path)" % shown(what[0]))
    else:
        raise Usage("give a program's name and its path, a student's "
                    "folder, or --class and a class's folder")
    for option in ("csv", "gradebook", "html", "gradescope"):
        path = getattr(args, option)
        if path and not writable(path):
            raise Usage("--%s %s: cannot write a file there"
                        % (option, shown(path)))
    policy = scoring.Policy()
    if args.scoring:
        try:
            policy.load(args.scoring)
        except ValueError as error:
            raise Usage("--scoring: %s" % error)
    if args.exact:
        policy.near_miss_share = 0
    if args.sanitize and args.no_sanitize:
        raise Usage("--sanitize and --no-sanitize: give one of them")
    learner = (len(what) == 2 and finding.is_source(what[1])
               and not args.no_sanitize and not args.sanitize
               and not args.valgrind and not args.github_classroom
               and not args.gradescope)
    github_output = None
    if args.github_classroom:
        github_output = environ.get("GITHUB_OUTPUT")
        if not github_output:
            raise Usage("--github-classroom writes to the file named by "
                        "$GITHUB_OUTPUT, which is not set")
    if args.student and args.whole_class is None:
        raise Usage("--student goes with --class: it names one of a "
                    "class's students")
    if args.roster and args.whole_class is None:
        raise Usage("--roster goes with --class: it names a class's "
                    "students")
    if args.roster and not os.path.isfile(args.roster):
        raise Usage("--roster %s: no such file" % shown(args.roster))
    if args.list and len(what) == 2:
        raise Usage("--list lists a class's or a folder's hand-ins: give "
                    "--class FOLDER or a student's folder")
    if args.case and len(what) != 2:
        raise Usage("--case reruns one check of one program: give the "
                    "program's name and its path")
    return Settings(
        what=what, whole_class=args.whole_class,
        programs=tuple(dict.fromkeys(args.program)) or tuple(PROGRAMS),
        case=args.case, roster=args.roster, students=tuple(args.student),
        details=args.details, list=args.list, jobs=args.jobs,
        timeout=args.timeout,
        budget=args.budget, max_output=args.max_output, count=args.count,
        seed=args.seed, sanitize=args.sanitize or learner,
        no_sanitize=args.no_sanitize, valgrind=args.valgrind, all=args.all,
        exact=args.exact, scoring=args.scoring, policy=policy,
        no_sandbox=args.no_sandbox,
        limit_options=types.SimpleNamespace(**{
            limit.dest: getattr(args, limit.dest)
            for limit in LIMITS}),
        csv=args.csv, gradebook=args.gradebook, feedback=args.feedback,
        html=args.html, gradescope=args.gradescope,
        random_visibility=args.random_visibility,
        github_classroom=args.github_classroom, github_output=github_output,
        launcher=tuple(args.launcher), crlf=args.crlf, libcxx=args.libcxx,
        learner=learner)
