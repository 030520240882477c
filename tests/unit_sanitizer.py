#!/usr/bin/env python3
"""Unit tests of how a sanitizer's report is read: what it found, a memory
error or undefined behaviour of some kind (grading.sanitizer_found), as
the Tool and Seen records keep it, and those records read back from a
store by their fields.

Run from anywhere: python3 tests/unit_sanitizer.py
"""

import sys

import units
from units import same

import grading  # noqa: E402 (made importable by units)
import store  # noqa: E402
from records import SANITIZER, Seen, Tool  # noqa: E402

WHERE = b"pin_compare.cpp:50:6: "
OVERFLOW = "signed integer overflow"
NO_RETURN = "a value-returning function ended without a return"
ASAN = (b"==PID==ERROR: AddressSanitizer: stack-buffer-overflow on address "
        b"0x7ffd\nREAD of size 4\n")


def ub(said):
    return WHERE + b"runtime error: " + said + b"\n"


# (what, the report, (a memory error, the kinds of undefined behaviour)).
REPORTS = [
    ("a read past an array's end", ASAN, (True, ())),
    ("a leak", b"==PID==ERROR: LeakSanitizer: detected memory leaks\n",
     (True, ())),
    ("an overflow in a sum",
     ub(b"signed integer overflow: 2147483647 + 1 cannot be represented "
        b"in type 'int'"), (False, (OVERFLOW,))),
    ("an overflow in a negation",
     ub(b"negation of -2147483648 cannot be represented in type 'int'; "
        b"cast to an unsigned type to negate this value to itself"),
     (False, (OVERFLOW,))),
    ("an overflow in a division",
     ub(b"division of -2147483648 by -1 cannot be represented in type "
        b"'int'"), (False, (OVERFLOW,))),
    ("a missing return",
     ub(b"execution reached the end of a value-returning function without "
        b"returning a value"), (False, (NO_RETURN,))),
    ("a shift too far",
     ub(b"shift exponent 40 is too large for 32-bit type 'int'"),
     (False, ("a shift out of range",))),
    ("a shift of a negative value",
     ub(b"left shift of negative value -1"),
     (False, ("a shift out of range",))),
    ("a division by zero", ub(b"division by zero"),
     (False, ("division by zero",))),
    # An index past a fixed array's bounds is the read past its end that
    # AddressSanitizer reports too: a memory error, costed once.
    ("an index past a fixed array's bounds",
     ub(b"index 7 out of bounds for type 'int [7]'"), (True, ())),
    ("the same read, both sanitizers reporting it",
     ub(b"index 4 out of bounds for type 'int [4][4]'")
     + ub(b"load of address 0x7fffffffebd0 with insufficient space for an "
          b"object of type 'const int'") + ASAN, (True, ())),
    ("a null pointer used",
     ub(b"load of null pointer of type 'int'"), (True, ())),
    ("a kind without a name of its own",
     ub(b"something new in a later sanitizer"),
     (False, ("another kind",))),
    # The sanitizer goes on after undefined behaviour, so one report may
    # hold several, each kind named once, in the order first reported.
    ("kinds named once each, in their order",
     ub(b"execution reached the end of a value-returning function without "
        b"returning a value")
     + ub(b"signed integer overflow: 1000000000 * 1000 cannot be "
          b"represented in type 'int'")
     + ub(b"signed integer overflow: 7 * -727379968 cannot be represented "
          b"in type 'int'"), (False, (NO_RETURN, OVERFLOW))),
    ("undefined behaviour, then a memory error",
     ub(b"signed integer overflow: 2147483647 + 1 cannot be represented "
        b"in type 'int'") + ASAN, (True, (OVERFLOW,))),
    # The words of a memory error's report are not taken for undefined
    # behaviour's.
    ("a memory error's report that mentions an overflow",
     b"==PID==ERROR: AddressSanitizer: heap-buffer-overflow on address\n",
     (True, ())),
]


def read(report, want):
    return same("what the report found", grading.sanitizer_found(report),
                want)


def stored(record):
    """A record written to a store and read back is the record."""
    return same("read back", store.decoded(store.encoded(record)), record)


def an_old_seen():
    """A Seen stored before the kinds were told apart still costs what a
    memory error costs."""
    fields = store.encoded(Seen(b"d", 0, True))
    for name in ("memory", "undefined"):
        del fields["fields"][name]
    seen = store.decoded(fields)
    return same("its findings", (seen.tool, seen.memory, seen.undefined),
                (True, True, ()))


CASES = (
    [("read: %s" % what, lambda c=(report, want): read(*c))
     for what, report, want in REPORTS]
    + [("stored: a Tool of undefined behaviour", lambda: stored(Tool(
        SANITIZER, ub(b"division by zero"), memory=False,
        undefined=("division by zero",)))),
       ("stored: a Seen of both", lambda: stored(Seen(
           b"digest", 1, True, memory=True,
           undefined=(OVERFLOW, NO_RETURN)))),
       ("stored: a Seen kept before the kinds were told apart",
        an_old_seen)])

if __name__ == "__main__":
    sys.exit(units.run(CASES))
