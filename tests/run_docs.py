#!/usr/bin/env python3
"""Runs every command that the documents show, in a fresh clone.

Each line of a ```sh block is a command; the blocks of the documents run in
the order given, file by file, from the top folder of one fresh clone of
this repository (what is committed, nothing else), through bash with
nothing on standard input, so a program that reads the keyboard sees its
input end at once.  Each document starts in the top folder, and a "cd" in
it lasts until its next "cd", as in a reader's terminal; each block must
end back in the top folder, where the page's samples run.  The run stops
at the first command that fails.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def commands(path):
    """Yields (command line, whether it ends its block) for the ```sh blocks
    of a Markdown file."""
    inside, block = False, []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not inside:
                inside = line.strip() == "```sh"
            elif line.strip() == "```":
                inside = False
                for k, command in enumerate(block):
                    yield command, k == len(block) - 1
                block = []
            elif line.strip() and not line.lstrip().startswith("#"):
                block.append(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("documents", nargs="+",
                        help="Markdown files, relative to the top folder")
    args = parser.parse_args()
    lines = [(doc, line, last) for doc in args.documents
             for line, last in commands(os.path.join(TOP, doc))]
    if not lines:
        sys.exit("run_docs.py: no ```sh block found")
    with tempfile.TemporaryDirectory(prefix="docs-") as root:
        # As a clone in a home folder is, the clone can be read by other
        # users, so that the tests that run the grader as one do run.
        os.chmod(root, 0o755)
        clone = os.path.join(root, "clone")
        subprocess.run(["git", "clone", "--quiet", TOP, clone], check=True)
        where = os.path.join(root, "folder")
        env = dict(os.environ, DOCS_FOLDER_FILE=where)
        cwd, page = clone, None
        for doc, line, last in lines:
            if doc != page:
                cwd, page = clone, doc
            print("\n--- %s: $ %s" % (doc, line), flush=True)
            began = time.monotonic()
            status = subprocess.run(
                ["bash", "-c",
                 line + '\n__s=$?; pwd -P > "$DOCS_FOLDER_FILE"; exit $__s'],
                cwd=cwd, env=env, stdin=subprocess.DEVNULL).returncode
            # How long each took, for whoever keeps CI within its time.
            print("--- took %.0f s" % (time.monotonic() - began), flush=True)
            if os.path.exists(where):
                with open(where) as f:
                    cwd = f.read().rstrip("\n")
                os.remove(where)
            if status != 0:
                sys.exit("run_docs.py: exit status %d from the command of "
                         "%s: %s" % (status, doc, line))
            # The page's samples run from the top folder: a block that
            # moves elsewhere must come back.
            if last and os.path.realpath(cwd) != os.path.realpath(clone):
                sys.exit("run_docs.py: a block of %s ends in %s, not in the "
                         "top folder" % (doc, os.path.relpath(cwd, clone)))
    print("\n--- all %d commands ran" % len(lines))


if __name__ == "__main__":
    main()
