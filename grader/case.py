"""What one table case is: the input a program is given and what it must
print.  The tables in cases/ are lists of these, one module per program."""

import dataclasses
import itertools
import re
from dataclasses import dataclass, field

# A file whose content is this value is made as a directory instead; as
# standard input, the case's folder is opened.
DIRECTORY = object()
# Standard input closed before the program starts.
CLOSED = object()


@dataclass
class Fifo:
    """A named pipe that gets data written once the program opens it."""

    data: bytes


# The largest finite double, 2**1024 - 2**971, written out in full: what a
# read of a number too large for a double stores.
LARGEST_DOUBLE = (
    "17976931348623157081452742373170435679807056752584499659891747680315"
    "72607800285387605895586327668781715404589535143824642343213268894641"
    "82768467546703537516986049910576551282076245490090389328944075868508"
    "45513394230458323690322294816580855933212334827479782620414472316873"
    "8177180919299881250404026184124858368")


@dataclass(frozen=True)
class Matching:
    """Text that is checked against a pattern, not byte for byte, and the
    words that say what it must be."""

    pattern: str
    meaning: str

    def fullmatch(self, text):
        return re.fullmatch(self.pattern, text)


@dataclass
class Case:
    """One run: what goes in, and what must come out."""

    name: str
    stdout: str
    # Bytes, or DIRECTORY or CLOSED.
    stdin: object = b""
    files: dict = field(default_factory=dict)
    status: int = 0
    # Exact text, or a Matching that all of it must match.
    stderr: object = ""
    # When output is lost, a program names the reason errno gives at the
    # end of main, which is the failed write's unless a later call set it:
    # then that errno, here.
    lost_reason: int = 0
    # What differs when the program is built on LLVM's libc++, which reads
    # some input otherwise: the fields above that change, with their values
    # there.
    libcxx: dict = field(default_factory=dict)

    def on(self, libcxx):
        """The case as it stands for a program built on libc++ or not."""
        return dataclasses.replace(self, **self.libcxx) if libcxx else self


def as_bytes(data):
    return data.encode("utf-8") if isinstance(data, str) else data


def load_table(program):
    """The module of a program's table of cases."""
    import importlib
    return importlib.import_module("cases." + program)


# What a near miss may differ in, each with the change that forgives it.
FORGIVEN = (
    ("blanks", lambda text: text.replace(b" ", b"").replace(b"\t", b"")),
    ("the line breaks at its end", lambda text: text.rstrip(b"\r\n")),
    ("the case of its letters", lambda text: text.lower()),
)


def forgiven(expected, out):
    """The fewest ways of FORGIVEN that make `out` the `expected` output,
    in words ([] when it is already), or None when none do."""
    for size in range(len(FORGIVEN) + 1):
        for ways in itertools.combinations(FORGIVEN, size):
            a, b = expected, out
            for _, change in ways:
                a, b = change(a), change(b)
            if a == b:
                return [what for what, _ in ways]
    return None
