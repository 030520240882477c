#!/usr/bin/env python3
"""Checks grader/check's own output against programs that would spoil
it: a line of 5000 characters is shown cut around its first difference;
escape sequences and a forged verdict written where a sanitizer's report
goes are shown spelled out, on the terminal and in every file; and the
report piped into head -1, into a pipe whose reader has gone, or with
standard output closed ends with no traceback.  The programs are the
scripts of hostile/ or built programs; every run of the grader must leave
no process and no temporary folder behind.  BIN is the folder of the
built programs.
"""

import base64
import os
import re
import signal
import subprocess
import sys

from hand_in import (SLACK, Hand, bin_folder, check_all, grade,
                     modes_here)


def long_line(root, mode):
    """One line of 5000 characters is shown cut around where it first
    differs, with the column."""
    hand = Hand(root, "long-line")
    path = hand.put("element_show", "long_line.sh")
    graded = grade(hand, ["element_show", path] + mode)
    problems = graded.expect(1, [
        "standard output differs at line 1, column 24",
        re.compile(r"\(\d+ bytes left out\)")])
    if "0" * 200 in graded.output or len(graded.output) > 5000:
        problems.append("the line is not cut")
    return graded.shown(problems)


def forging(root, mode):
    """Escape sequences and a forged verdict written where a sanitizer's
    report goes are shown spelled out, never as they are."""
    hand = Hand(root, "forger")
    path = hand.put("pin_compare", "forger.sh")
    files = {option: os.path.join(hand.mark, name) for option, name in (
        ("--csv", "grades.csv"), ("--html", "grades.html"),
        ("--gradescope", "results.json"))}
    github = os.path.join(hand.mark, "github_output")
    graded = grade(hand, [hand.student, "--program", "pin_compare",
                          "--github-classroom"] + mode + [
                              "%s=%s" % pair for pair in files.items()],
                   prefix=["env", "GITHUB_OUTPUT=" + github])
    problems = graded.expect(0, ["the sanitizer found a fault",
                                 "\\x1b[8mok   pin_compare"])
    if "\x1b" in graded.output or "\x07" in graded.output:
        problems.append("an escape or bell reached the terminal")
    if re.search(r"^ok   pin_compare", graded.output, re.M):
        problems.append("a forged verdict line stands as the grader's own")
    for path in list(files.values()) + [github]:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            problems.append("no %s" % os.path.basename(path))
            continue
        if path == github:
            data = base64.b64decode(data.split(b"=", 1)[1])
        # JSON writes an escape byte as \u001b.
        if re.search(rb"\x1b|\x07|\\u001b|\\u0007", data):
            problems.append("an escape or bell is in %s"
                            % os.path.basename(path))
    return graded.shown(problems)


def broken_output(root, mode, bin_dir, how):
    """The grader's report piped into head -1, into a pipe whose reader has
    gone, or with standard output closed: it stops with no traceback, with
    the status (and the message) each calls for."""
    hand = Hand(root, "output-" + how)
    path = hand.put("drop_lowest",
                    copy_of=os.path.join(bin_dir, "flat_rate_pay"))
    words = ["drop_lowest", path, "--count=0"] + mode
    head = None
    if how == "closed":
        graded = grade(hand, words, prefix=["sh", "-c", 'exec "$0" "$@" >&-'])
        statuses, said = [2], "check: standard output is closed"
    else:
        reader, writer = os.pipe()
        if how == "head":
            head = subprocess.Popen(["head", "-1"], stdin=reader,
                                    stdout=subprocess.PIPE)
        os.close(reader)
        try:
            graded = grade(hand, words, stdout=writer)
        finally:
            os.close(writer)
        # head may have read the whole report before it ended.
        statuses, said = [128 + signal.SIGPIPE] + [1] * bool(head), ""
    # Twenty runs go before the first line, on a machine busy with the
    # other grader tests.
    problems = graded.expect(None, seconds=2 * SLACK)
    if graded.status not in statuses:
        problems.append("exit status %s, expected %s" % (
            graded.status, " or ".join(map(str, statuses))))
    if said not in graded.errors or graded.errors and not said:
        problems.append("standard error was:\n%s" % graded.errors)
    if head is not None:
        line = head.communicate()[0].decode("utf-8", "replace")
        if not line.startswith("--- drop_lowest: "):
            problems.append("head -1 got %r" % line)
    return problems


def main():
    bin_dir = bin_folder(__doc__)
    _, modes = modes_here()
    later = []
    for how, mode in modes:
        later += [
            ("forged escapes and verdicts are spelled out (%s)" % how,
             forging, (mode,)),
        ]
    # These are about the grader's own output, in whichever mode runs here.
    mode = modes[0][1]
    later += [
        ("a long line is cut around its first difference", long_line,
         (mode,)),
        ("the report piped into head -1", broken_output,
         (mode, bin_dir, "head")),
        ("the report piped to a reader that has gone", broken_output,
         (mode, bin_dir, "gone")),
        ("the report with standard output closed", broken_output,
         (mode, bin_dir, "closed")),
    ]
    sys.exit(check_all("grader-own-output-", [], later))


if __name__ == "__main__":
    main()
