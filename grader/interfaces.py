"""The programs' routines, each described once: the program whose checks
call it, its declaration as the programs declare it (from which come its
name, what it returns, how many arrays it is handed and what they hold),
whether it changes the array it is handed, whether it fills it from
standard input, the word for its count, its calls, and what each call must
do.

Everything else that knows a routine takes it from here: routines.py,
which makes the calls and compares what each did with what it must do;
the driver's table (its weak declarations, what it knows of each routine
and how it calls it), which routines.driver_header writes from this table
when the driver is built; and finding.py, which tells a source by the
routines it names.  So a routine of a new program is one entry of
ROUTINES below, and nothing else.
"""

import re
from dataclasses import dataclass, field, replace

# The constants a declaration may name, as the programs define them; the
# driver is given the same.
CONSTANTS = {"COLS": 4}
COLS = CONSTANTS["COLS"]
# What the driver can hand a routine: arrays of these, and a count.
ELEMENTS = ("int", "double")
# What it can say a routine returned.
RETURNS = ("void", "int", "double", "bool")
SCORE_PROMPT = "Enter test score number %d: "


@dataclass(frozen=True)
class Call:
    """One call of a routine: its arrays as (name, values), where values
    is None for the array before it again (the same array as both
    arguments), the size or count it is given, what standard input holds,
    and why its result is what it is, in a learner's words."""

    routine: str
    arrays: tuple
    size: int
    why: str
    stdin: bytes = b""
    # For a routine that fills its array: how many elements it is given.
    fill: int = 0

    @property
    def name(self):
        """The call as a learner writes it; the check's name."""
        args = [name for name, _ in self.arrays] + [str(self.size)]
        return "%s(%s)" % (self.routine, ", ".join(args))


def call(arrays, size, why, stdin=b"", fill=0):
    """A call of the routine whose entry holds it."""
    return Call("", arrays, size, why, stdin, fill)


@dataclass
class Due:
    """What a call must do: print, return, leave in the array it may
    change, leave for the next read, and how many elements of each array
    it may use."""

    prints: bytes = b""
    returns: object = None
    after: tuple = None
    next: object = None
    reach: tuple = ()


@dataclass(frozen=True)
class Parameter:
    """One parameter of a declaration: its type's words, its name, and
    for an array the sizes of its dimensions past the first."""

    type: str
    name: str
    array: bool
    columns: tuple = ()

    @property
    def element(self):
        return self.type.split()[-1]


DECLARATION = re.compile(r"(\w+) (\w+)\((.*)\)")
PARAMETER = re.compile(r"((?:const )?\w+) (\w+)((?:\[\w*\])*)")


@dataclass(frozen=True)
class Routine:
    """One routine of a program's interface."""

    # As the programs declare it, on one line.
    declared: str
    # The program whose checks call it.
    program: str
    # What each call must do: a function of the call, giving a Due.
    must: object
    calls: tuple
    # Whether it changes the array it is handed; the driver shows the
    # array after the call, and an array it may not change lies on
    # pages it cannot write.
    changes: bool = False
    # Whether it fills its array from standard input: it is handed an
    # array of `fill` unset elements, and what a read takes after it
    # shows how many values it took.
    reads: bool = False
    # The word for its count, in "a size of 3 gives it ...".
    count: str = "size"
    # Why a call may use fewer elements than its count gives, in words of
    # the array and the last element it may use: for a routine that stops
    # where it has its answer.
    stops: str = ""
    # The other programs whose own sources name it too (a routine of a
    # shared source), by which they are told apart.
    also_in: tuple = ()
    name: str = field(init=False)

    def __post_init__(self):
        found = DECLARATION.fullmatch(self.declared)
        if found is None:
            raise ValueError("cannot read the declaration %r" % self.declared)
        object.__setattr__(self, "name", found.group(2))
        object.__setattr__(self, "calls", tuple(
            replace(c, routine=self.name) for c in self.calls))

    @property
    def returns(self):
        return DECLARATION.fullmatch(self.declared).group(1)

    @property
    def parameters(self):
        words = DECLARATION.fullmatch(self.declared).group(3)
        found = []
        for text in words.split(", "):
            part = PARAMETER.fullmatch(text)
            if part is None:
                raise ValueError("cannot read the parameter %r of %s"
                                 % (text, self.declared))
            dims = re.findall(r"\[(\w*)\]", part.group(3))
            found.append(Parameter(part.group(1), part.group(2), bool(dims),
                                   tuple(dims[1:])))
        return found

    @property
    def arrays(self):
        """How many arrays it is handed."""
        return len([p for p in self.parameters if p.array])

    @property
    def element(self):
        """What its arrays hold ("int" or "double"), or None."""
        held = [p.element for p in self.parameters if p.array]
        return held[0] if held else None

    @property
    def columns(self):
        """For a routine handed a table: the elements of one row."""
        for p in self.parameters:
            if p.columns:
                number = 1
                for d in p.columns:
                    number *= CONSTANTS[d] if d in CONSTANTS else int(d)
                return number
        return 0

    @property
    def expected(self):
        """Its declaration with the constants it names written out: what
        the checks call."""
        text = self.declared
        for name, value in CONSTANTS.items():
            text = re.sub(r"\b%s\b" % name, str(value), text)
        return text


def used(call):
    """How many elements a call's count gives it: none for a count of 0
    and below."""
    return max(call.size, 0)


def values(call):
    return [v for _, v in call.arrays]


def wrap(number):
    """A number as a 32-bit int holds it."""
    return (number + 2 ** 31) % 2 ** 32 - 2 ** 31


# What each routine's calls must do.

def shows_value(call):
    return Due(("%d " % call.size).encode())


def shows_values(call):
    return Due(("".join("%d " % v for v in values(call)[0][:used(call)])
                + "\n").encode(), reach=(used(call),))


def doubles(call):
    return Due(after=tuple(wrap(2 * v) for v in values(call)[0][:used(call)]),
               reach=(used(call),))


def reads_scores(call):
    tokens = call.stdin.split()
    read = [float(t) for t in tokens[:used(call)]]
    prompts = "".join(SCORE_PROMPT % (i + 1) for i in range(used(call)))
    rest = tokens[used(call):]
    return Due(prompts.encode(), after=tuple(read),
               next=float(rest[0]) if rest else None, reach=(call.fill,))


def totals(call):
    total = 0.0
    for v in values(call)[0][:used(call)]:
        total += v
    return Due(returns=total, reach=(used(call),))


def lowest(call):
    scores = values(call)[0]
    found = scores[0]
    for v in scores[1:used(call)]:
        if v < found:
            found = v
    return Due(returns=found, reach=(used(call),))


def shows_table(call):
    rows = values(call)[0][:used(call) * COLS]
    text = "".join("%4d " % v + ("\n" if i % COLS == COLS - 1 else "")
                   for i, v in enumerate(rows))
    return Due(text.encode(), reach=(used(call) * COLS,))


def compares(call):
    first, second = values(call)
    second = second if second is not None else first
    stop = next((i for i in range(used(call)) if first[i] != second[i]),
                None)
    looked = used(call) if stop is None else stop + 1
    return Due(returns=stop is None, reach=(looked, looked))


PINS = {
    "pin1": (2, 4, 1, 8, 7, 9, 0),
    "pin2": (2, 4, 6, 8, 7, 9, 0),
    "pin3": (1, 2, 3, 4, 5, 6, 7),
    "pin4": (2, 4, 1, 8, 7, 9, 0),
    "pin5": (2, 4, 1, 8, 7, 9, 5),
}
EIGHT = (5, 10, 15, 20, 25, 30, 35, 40)
SEVEN = (1, 2, 3, 4, 5, 6, 7)
SCORES = (70.0, 71.0, 72.0, 74.0)
TABLE1 = (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)
TABLE2 = (10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150,
          160)


def pins(first, second, size, why):
    """A call of two PINs; the same name twice is the same array twice."""
    return call(((first, PINS[first]), (
        second, None if second == first else PINS[second])), size, why)


# Each routine, in the order its program's checks call them.
ROUTINES = [
    Routine("void showValue(int num)", "element_show", shows_value, (
        call((), 5, "it prints its value and one blank, and no line break"),
        call((), 0, "it prints its value and one blank"),
        call((), -2147483648, "the lowest int prints whole, then one blank"),
    )),
    Routine("void showValues(int nums[], int size)", "array_show",
            shows_values, (
                call((("values", EIGHT),), 8, "each value is followed by "
                     "one blank, the last one too, then a line break"),
                call((("values", EIGHT),), 3, "a count of 3 shows the first "
                     "three values only"),
                call((("values", EIGHT),), 0, "a size of 0 prints only the "
                     "line break"),
                call((("values", EIGHT),), -1, "a size of -1 prints only the "
                     "line break"),
                call((("limits", (2147483647, -2147483648)),), 2,
                     "the largest and lowest int print whole"),
            ), also_in=("array_double",)),
    Routine("void doubleArray(int nums[], int size)", "array_double",
            doubles, (
                call((("values", SEVEN),), 7, "each element is doubled in "
                     "place"),
                call((("values", SEVEN),), 3, "a size of 3 doubles the first "
                     "three elements only"),
                call((("values", SEVEN),), 0, "a size of 0 changes nothing"),
                call((("values", SEVEN),), -3, "a size of -3 changes "
                     "nothing"),
                call((("limits", (1073741823, -1073741824, -5)),), 3,
                     "1073741823 and -1073741824 double exactly in an int"),
            ), changes=True),
    Routine("void getTestScores(double scores[], int size)", "drop_lowest",
            reads_scores, (
                call((("scores", None),), 4, "it prompts for each of four "
                     "scores and reads it, and leaves the rest for later "
                     "reads", stdin=b"70 71 72 74\n99\n", fill=4),
                call((("scores", None),), 2, "a size of 2 reads two scores "
                     "and leaves the rest for later reads",
                     stdin=b"88.5 92\n75\n", fill=2),
                call((("scores", None),), 0, "a size of 0 prints nothing and "
                     "reads nothing", stdin=b"5\n"),
                call((("scores", None),), -1, "a size of -1 prints nothing "
                     "and reads nothing", stdin=b"5\n"),
            ), changes=True, reads=True),
    Routine("double getTotal(const double scores[], int size)", "drop_lowest",
            totals, (
                call((("scores", SCORES),), 4, "70 + 71 + 72 + 74 is 287"),
                call((("scores", SCORES),), 2, "a count of 2 adds the first "
                     "two scores only: 70 + 71 is 141"),
                call((("one", (-3.25,)),), 1, "the total of one score is "
                     "that score"),
                call((("scores", SCORES),), 0, "a count of 0 adds nothing: "
                     "the total is 0"),
                call((("scores", SCORES),), -2, "a count of -2 adds nothing: "
                     "the total is 0"),
                call((("ordered", (0.5, 1e16, -1e16)),), 3, "adding 0.5, "
                     "then 1e16, then -1e16 to 0.0, in index order, gives 0 "
                     "(0.5 is lost beside 1e16)"),
            ), count="count"),
    Routine("double getLowest(const double scores[], int size)",
            "drop_lowest", lowest, (
                call((("rising", (60.0, 70.0, 80.0, 90.0)),), 4, "the lowest "
                     "of 60, 70, 80 and 90 is the first"),
                call((("falling", (90.0, 80.0, 70.0, 60.0)),), 4, "the "
                     "lowest of 90, 80, 70 and 60 is the last"),
                call((("high", (105.0, 101.5, 120.0)),), 3, "scores above "
                     "100 count as they are: the lowest is 101.5"),
                call((("one", (42.0,)),), 1, "the lowest of one score is "
                     "that score"),
                call((("scores", (80.0, 90.0, 10.0, 20.0)),), 2, "a count of "
                     "2 looks at the first two scores only"),
            ), count="count"),
    Routine("void showArray(const int array[][COLS], int rows)",
            "table_show", shows_table, (
                call((("table1", TABLE1),), 3, "each number is right-aligned "
                     "in 4 characters and followed by one blank, four to a "
                     "row"),
                call((("table2", TABLE2),), 1, "a count of 1 prints the "
                     "first row only"),
                call((("table1", TABLE1),), 0, "a row count of 0 prints "
                     "nothing"),
                call((("table1", TABLE1),), -1, "a row count of -1 prints "
                     "nothing"),
                call((("wide", (12345, -123, 0, 7, -2147483648, 99999, 1000,
                                -1)),), 2,
                     "a number wider than 4 characters prints whole, then "
                     "one blank"),
            ), count="row count"),
    Routine("bool testPIN(const int custPIN[], const int databasePIN[], "
            "int size)", "pin_compare", compares, (
                pins("pin1", "pin2", 7, "pin1 and pin2 differ in their third "
                     "digit"),
                pins("pin1", "pin3", 7, "pin1 and pin3 differ in every "
                     "digit"),
                pins("pin1", "pin5", 7, "pin1 and pin5 differ in their last "
                     "digit"),
                pins("pin1", "pin1", 7, "it is handed the same array twice"),
                pins("pin1", "pin4", 7, "pin4 is another array with the same "
                     "digits as pin1 (are the digits compared, or the "
                     "arrays' addresses?)"),
                pins("pin1", "pin2", 2, "a count of 2 compares only the "
                     "first two digits, which are equal"),
                pins("pin1", "pin3", 0, "a count of 0 compares nothing"),
                pins("pin1", "pin3", -1, "a count of -1 compares nothing"),
            ), count="count",
            stops="%s[%d] and the other PIN's digit there differ: it must "
                  "return false there, without looking further"),
]

BY_NAME = {r.name: r for r in ROUTINES}


def routine(name):
    """The routine of that name."""
    return BY_NAME[name]


def checked(program):
    """The routines a program's checks call, in order."""
    return [r for r in ROUTINES if r.program == program]


def calls_of(program):
    """The routine checks of a program, in order, or []."""
    return [c for r in checked(program) for c in r.calls]


def named(program):
    """The routines a program's source names, to tell it by: its own, then
    those of a source it shares."""
    return tuple([r.name for r in checked(program)]
                 + [r.name for r in ROUTINES if program in r.also_in])
