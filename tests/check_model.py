"""Checks the model against every program's table of cases.

The tables hold the outputs worked out by hand, the documented examples
among them, so the model that the random comparison trusts is held to
them first.
"""

import itertools
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import model  # noqa: E402
from programs import model_of  # noqa: E402
from case import CLOSED, DIRECTORY, Fifo, as_bytes, load_table  # noqa: E402
from showing import describe_input  # noqa: E402
from showing import difference  # noqa: E402


def model_run(program, case, libcxx):
    """What the model prints for a case, and its exit status."""
    if program == "file_numbers":
        content = case.files.get("numbers.txt")
        if content is DIRECTORY:
            # libc++ reads a directory as an empty file.
            content = b"" if libcxx else None
        elif isinstance(content, Fifo):
            content = content.data
        elif content is not None:
            content = as_bytes(content)
        return model.file_numbers(content)
    # Standard input that cannot be read reads as input that has ended.
    stdin = case.stdin
    if stdin is DIRECTORY or stdin is CLOSED:
        stdin = b""
    return model_of(program)(stdin, libcxx), 0


def main():
    results = []
    for program, libcxx in itertools.product(harness.READING,
                                             (False, True)):
        for case in load_table(program).CASES:
            case = case.on(libcxx)
            out, status = model_run(program, case, libcxx)
            problems = [difference("model output", case.stdout.encode(),
                                   out.encode())]
            if status != case.status:
                problems.append("model status %d, expected %d"
                                % (status, case.status))
            problems = [p for p in problems if p]
            if problems:
                problems.insert(0, describe_input(case.stdin, case.files))
            results.append(("%s%s: %s" % (program, " (libc++)" * libcxx,
                                           case.name), problems))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
