"""Random inputs for the programs that read input, each with what the
model says the program must print.

Input number k of a check is made from the seed SEED + k alone, so one
input can be made again by itself from its seed.
"""

import random

import model
from case import Case, load_table
from cases.file_numbers import FILE_ERROR
from programs import model_of

DEFAULT_COUNT = 300
DEFAULT_SEED = 20261216

# A share of the random inputs of a program whose table says what it reads
# (READS: "i" an int, "d" a double, in order) follow that shape.
SHAPED = 0.25

# Values that read as they should.
PLAIN = [b"0", b"1", b"7", b"38", b"40", b"-10", b"+5", b"12.50", b"15.25",
         b"99.99", b"0.5", b".5", b"-.25", b"5.", b"1e2", b"2.5E-1", b"1e+3",
         b"007", b"-0", b"-0.0", b"10.125", b"2.675", b"0.125", b"1e308",
         b"-1e308", b"1.7976931348623157e308", b"4.9e-324", b"1e-400",
         b"2147483647", b"-2147483648"]
# Values at or past an edge, and text that is no number at all.
TRICKY = [b"2147483648", b"-2147483649", b"99999999999999999999", b"1e",
          b"1e+", b"1E-", b".e5", b".", b"+", b"-", b"+-1", b"1.2.3",
          b"1e5.5", b"5-3", b"12abc", b"40.5", b"0x10", b"inf", b"-inf",
          b"nan", b"abc", b"x", b"$", b"1,5", b"1e400", b"-1.8e308",
          b"-1.7976931348623159e308", b"\x00", b"\xff", b"\xe9t\xe9", b"\x7f"]
SPACES = [b" ", b"  ", b"\t", b"\n", b"\r\n", b"\v", b"\f", b"\r", b" \n "]


def amount(rng):
    """A plain amount with cents, from 0.01 to millions: past about seven
    digits a float no longer holds the cents, where a double still does."""
    whole = rng.randint(0, 10 ** rng.randint(0, 8))
    return b"%d.%02d" % (whole, rng.randint(0, 99))


def plain(rng):
    return amount(rng) if rng.random() < 0.3 else rng.choice(PLAIN)


def whole(rng):
    """A whole number for an int read: mostly a count of hours, now and
    then one at the int's edges."""
    if rng.random() < 0.15:
        return rng.choice([b"2147483647", b"-2147483648", b"-1", b"0"])
    return b"%d" % rng.randint(0, 80)


def shaped_input(rng, shape):
    """Good values only, one for each read in the program's order ("i" an
    int, "d" a double), so that every read gets a value of its own type and
    amounts up to millions reach the arithmetic.  Mixed inputs seldom get
    that far: a decimal point where an int is read ends all reading."""
    pieces = []
    for kind in shape:
        pieces.append(whole(rng) if kind == "i" else amount(rng))
        pieces.append(rng.choice(SPACES))
    return b"".join(pieces)


def make_input(rng):
    """A random input: mostly good values, now and then a tricky piece."""
    # Some inputs are all good values, so that every read of a program is
    # reached; others fail early and often.
    tricky = rng.choice([0.0, 0.04, 0.1, 0.3])
    pieces = []
    for _ in range(rng.randint(0, 20)):
        pieces.append(rng.choice(TRICKY) if rng.random() < tricky
                      else plain(rng))
        if rng.random() < tricky:
            # Glued on, no blank between.
            pieces.append(rng.choice(PLAIN + TRICKY))
        pieces.append(rng.choice(SPACES))
    if rng.random() < 0.3:
        pieces.insert(0, rng.choice(SPACES))
    return cut_short(rng, b"".join(pieces))


def make_file(rng):
    """Random contents of numbers.txt, sometimes past its hundred values."""
    if rng.random() < 0.05:
        return None
    if rng.random() < 0.2:
        count = rng.randint(95, 140)
        values = [str(rng.randint(-2 ** 31, 2 ** 31 - 1)).encode()
                  for _ in range(count)]
        pieces = [v + rng.choice(SPACES) for v in values]
    else:
        ints = [b"0", b"12", b"-3", b"+5", b"007", b"2147483647",
                b"-2147483648", b"100"]
        pieces = []
        for _ in range(rng.randint(0, 20)):
            pool = TRICKY if rng.random() < 0.1 else ints
            pieces.append(rng.choice(pool))
            pieces.append(rng.choice(SPACES))
    return cut_short(rng, b"".join(pieces))


def cut_short(rng, data):
    """Now and then ends the input early, even in the middle of a value."""
    if data and rng.random() < 0.3:
        return data[:rng.randint(0, len(data))]
    return data


def random_case(program, seed, libcxx=False):
    """Random input number `seed` for a program, as a case whose expected
    output is the model's (for a program built on libc++ when libcxx is
    true)."""
    rng = random.Random(seed)
    name = "random input %d" % seed
    if program == "file_numbers":
        content = make_file(rng)
        files = {} if content is None else {"numbers.txt": content}
        out, status = model.file_numbers(content)
        return Case(name, stdout=out, files=files, status=status,
                    stderr=FILE_ERROR if status else "")
    shape = getattr(load_table(program), "READS", None)
    if shape and rng.random() < SHAPED:
        data = shaped_input(rng, shape)
    else:
        data = make_input(rng)
    return Case(name, stdout=model_of(program)(data, libcxx), stdin=data)
