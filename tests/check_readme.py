"""Runs the sample sessions of README.md and compares what they show.

A sample is a ```console block.  Its lines that start with "$ " are
commands of three kinds:

    $ printf 'TEXT' > numbers.txt        writes a file for the next runs
    $ printf 'TEXT' | build/default/bin/PROGRAM    runs with TEXT as input
    $ build/default/bin/PROGRAM          runs with no input

TEXT may hold \\n, \\r, \\t and \\\\.  The lines after a run, up to the next
command or the end of the block, are its exact standard output.  Each block
starts in a fresh directory.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

RUN = re.compile(r"(?:printf '([^']*)' \| )?build/default/bin/(\w+)")
WRITE = re.compile(r"printf '([^']*)' > ([\w.]+)")
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], text).encode()


def blocks(readme):
    """Yields (line number, lines) for each console block."""
    lines = readme.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```console":
            start = i + 1
            end = lines.index("```", start)
            yield start + 1, lines[start:end]
            i = end
        i += 1


def sessions(lines):
    """Yields (command, expected output) pairs of one block."""
    command, output = None, []
    for line in lines:
        if line.startswith("$ "):
            if command is not None:
                yield command, output
            command, output = line[2:], []
        else:
            output.append(line)
    if command is not None:
        yield command, output


def check_block(args, lines):
    files = {}
    problems = []
    runs = 0
    for command, output in sessions(lines):
        write = WRITE.fullmatch(command)
        run = RUN.fullmatch(command)
        if write:
            files[write.group(2)] = unescape(write.group(1))
            continue
        if not run:
            problems.append("not a command this check knows: %s" % command)
            continue
        runs += 1
        stdin = unescape(run.group(1) or "")
        exe = os.path.join(args.bin, run.group(2) + args.suffix)
        target = harness.Target(exe, args.launcher, args.crlf, args.timeout)
        expected = "".join(line + "\n" for line in output)
        case = harness.Case(command, stdout=expected, stdin=stdin,
                            files=dict(files))
        problems += ["%s\n%s" % (command, p)
                     for p in harness.check(target, case)]
    if runs == 0:
        problems.append("the block runs no program")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("readme")
    parser.add_argument("bin", help="the folder of the built programs")
    parser.add_argument("--suffix", default="",
                        help="the programs' file name ending, such as .exe")
    harness.add_launch_arguments(parser)
    args = parser.parse_args()
    with open(args.readme, encoding="utf-8") as f:
        readme = f.read()
    results = [("README.md sample at line %d" % number,
                check_block(args, lines))
               for number, lines in blocks(readme)]
    if not results:
        results.append(("README.md samples", ["no console block found"]))
    sys.exit(harness.report(results))


if __name__ == "__main__":
    main()
