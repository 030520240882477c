"""The table of limits: every limit a run has, in one place, and what
comes from it (the options, the help, the isolation line, Limits, what
the runner is told, the start program's fields)."""

from dataclasses import dataclass, field, make_dataclass

MIB = 1 << 20


@dataclass(frozen=True)
class Limit:
    """One limit of a run.

    What grader/check offers: its name (in Limits, in what the runner is
    asked and in the runner's measure of it), its option, its default in
    the option's unit (0: none of its own) and the bytes or seconds of
    that unit, the option's kind of number, its metavar and its help, and
    how the isolation line names it ({n} the option's value), or "" when
    it does not.

    How it holds: `rlimit` is the resource that the start program sets
    for each of the run's processes, the hard limit `room` above the soft
    one, and `signal` the signal the kernel ends a process with there,
    which is this limit's verdict where what the runner measured
    confirms it (its `reached_<name>`).  The runner measures the run as a
    whole against it by its `past_<name>`, where it has one, and
    `timeout` says that the limit is the run's timeout (in whole seconds)
    where it has no value of its own.

    What the report says: the verdict's words ({n} the limit, {size} it
    in MiB, {seconds} in seconds), which showing.limit_words fills in."""

    name: str
    option: str
    default: float
    unit: int
    words: str
    kind: type = int
    metavar: str = "N"
    help: str = ""
    isolation: str = ""
    rlimit: str = ""
    room: int = 0
    signal: str = ""
    timeout: bool = False

    @property
    def dest(self):
        """The option's attribute in argparse's namespace."""
        return self.option.lstrip("-").replace("-", "_")

    def told(self):
        """What the runner is told of it."""
        return {"name": self.name, "rlimit": self.rlimit, "room": self.room,
                "signal": self.signal}


# Every limit a run has, in one place: the options, the help, the
# isolation line, Limits, the words of the runner's verdicts and the
# start program's limits come from here.  Adding one touches this table,
# its measure in runner.py where it has one, its test and
# grader/README.md.
# Each holds for the run as a whole: with cgroups, memory (shared memory
# and the kernel's own included), processes and CPU time are the
# cgroup's, capped or counted by the kernel; without, the runner adds up
# those of every process of the run, those it left behind included, and
# memfd_create is refused.  Open files are added up over the run's
# processes, the folder is counted whole when the run ends, and each file
# is capped by RLIMIT_FSIZE.  The options, and so grader/check's help,
# come in this order, and a run that goes past two gets the first one's
# verdict.
LIMITS = (
    Limit("memory", "--memory", 256, MIB, "ran out of its {size} of memory",
          metavar="MIB",
          help="memory one run may hold (default %(default)d MiB)",
          isolation="{n} MiB of memory"),
    # RLIMIT_NPROC counts all the processes of the run's user: it is set
    # only where no cgroup counts the run's.
    Limit("processes", "--processes", 64, 1,
          "tried to start more than {n} processes",
          help="processes one run may have at once (default %(default)d)",
          isolation="{n} processes", rlimit="RLIMIT_NPROC"),
    Limit("disk", "--disk", 16, MIB, "wrote more than {size}",
          metavar="MIB",
          help="what one run may write into a file, its folder, /tmp or "
               "/dev/shm (default %(default)d MiB)",
          isolation="{n} MiB of files", rlimit="RLIMIT_FSIZE", signal="SIGXFSZ"),
    # The hard limit a second above the soft one: SIGXCPU, which a
    # program may catch, then SIGKILL.
    Limit("cpu", "--cpu-time", 0, 1,
          "used more than {seconds:g} s of CPU time", kind=float,
          metavar="SECONDS",
          help="CPU time one run may take (default: the timeout)",
          rlimit="RLIMIT_CPU", room=1, signal="SIGXCPU", timeout=True),
    Limit("files", "--open-files", 64, 1,
          "tried to open more than {n} files at once",
          help="files one run may have open (default %(default)d)",
          rlimit="RLIMIT_NOFILE"),
)
# Where /tmp or /dev/shm of the sandbox, which the runs share, is full:
# the disk limit's other verdict.
PLACE_WORDS = "filled {place} ({size})"


def limits_of(options):
    """The Limits that grader/check's options (argparse's namespace) give
    each run."""
    return Limits(**{limit.name: (getattr(options, limit.dest) or 0)
                     * limit.unit for limit in LIMITS})


def limits_shown(options):
    """The limits as the isolation line names them."""
    return ", ".join(limit.isolation.format(n=getattr(options, limit.dest))
                     for limit in LIMITS if limit.isolation)


def runner_limits():
    """What the runner is told of the limits, in the table's order."""
    return {"limits": [limit.told() for limit in LIMITS]}


def _ask(self, timeout):
    """The limits the runner is asked to hold a run of `timeout` seconds
    to: a limit that takes the timeout gets it where it has no value."""
    asked = {}
    for limit in LIMITS:
        value = getattr(self, limit.name)
        if limit.timeout and not value:
            value = float(timeout)
        asked[limit.name] = value
    return asked


Limits = make_dataclass(
    "Limits", [(limit.name, limit.kind,
                field(default=limit.kind(limit.default * limit.unit)))
               for limit in LIMITS],
    namespace={"ask": _ask, "__module__": __name__,
               "__doc__": "What one run may take: a field for each limit, "
                          "its default the table's."})


# What a compiler may take.
COMPILER_LIMITS = Limits(memory=1024 * MIB, processes=64, disk=64 * MIB,
                         files=256, cpu=60)
