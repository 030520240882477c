"""Checks the model against every program's table of cases.

The tables hold the outputs worked out by hand, the documented examples
among them, so the model that the random comparison trusts is held to
them first.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import inputs  # noqa: E402
import model  # noqa: E402
from case import CLOSED, DIRECTORY, Fifo, as_bytes, load_table  # noqa: E402
from showing import difference  # noqa: E402


def model_run(program, case):
    """What the model prints for a case, and its exit status."""
    if program == "file_numbers":
        content = case.files.get("numbers.txt")
        if content is DIRECTORY:
            content = None
        elif isinstance(content, Fifo):
            content = content.data
        elif content is not None:
            content = as_bytes(content)
        return model.file_numbers(content)
    # Standard input that cannot be read reads as input that has ended.
    stdin = case.stdin
    if stdin is DIRECTORY or stdin is CLOSED:
        stdin = b""
    return model.STDIN_PROGRAMS[program](stdin), 0


def main():
    results = []
    for program in inputs.RANDOM_PROGRAMS:
        for case in load_table(program).CASES:
            out, status = model_run(program, case)
            problems = [difference("model output",
                                           case.stdout.encode(),
                                           out.encode())]
            if status != case.status:
                problems.append("model status %d, expected %d"
                                % (status, case.status))
            results.append(("%s: %s" % (program, case.name),
                            [p for p in problems if p]))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
