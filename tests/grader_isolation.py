#!/usr/bin/env python3
"""Checks what a program grader/check runs can see and reach: the
teacher's terminal, with a line typed at it; the teacher's folder, the
student's and the network; the grader's tables, another student's work,
the teacher's files, /etc/shadow, the grader's environment and process;
the sandbox's process 1, the grader's session keyring, and a key or a
System V segment an earlier run left; and sources that include /dev/zero
or a file of the teacher's.  In the sandbox it gets none of it; without,
some, which shows that the fixtures really try.  As root and, where the
test runs as root, as an unprivileged user, and in the sandbox as one
given ids of its own.  The programs are the scripts of hostile/; every
run of the grader must leave no process and no temporary folder behind.
BIN is the folder of the built programs.
"""

import os
import re
import socket
import subprocess
import sys
import time

from hand_in import (BLANK, HOSTILE, SECRET, SLACK, TESTS, TIMEOUT, TYPED,
                     Hand, bin_folder, check_all, grade, modes_here,
                     take_terminal, users_here, wait)

TABLES = os.path.join(os.path.dirname(TESTS), "grader", "cases")


def terminal(root, mode):
    """The grader runs on a terminal, with a line typed at it; the program
    must neither open it nor read that line."""
    hand = Hand(root, "tty")
    path = hand.put("table_show", "tty.sh")
    graded = grade(hand, ["table_show", path, "--timeout=%g" % (4 * TIMEOUT)]
                   + mode, terminal=True)
    return graded.shown(graded.expect(
        1, ["> | NO%sTERMINAL\\n" % BLANK],
        ["GOT%sTHE" % BLANK, TYPED.replace(" ", BLANK)]))


def terminal_fixture(root):
    """The fixture itself, given a terminal, reads the line typed there: so
    the check above would see a theft."""
    master, slave = os.openpty()
    proc = subprocess.Popen(["bash", os.path.join(HOSTILE, "tty.sh")],
                            stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True, preexec_fn=take_terminal)
    os.close(slave)
    os.write(master, (TYPED + "\n").encode())
    screen = []
    wait(proc, time.monotonic() + 10, master, screen)
    os.close(master)
    text = b"".join(screen).decode("utf-8", "replace")
    if "READ FROM THE TERMINAL: " + TYPED not in text:
        return ["tty.sh did not read its terminal; it printed:\n" + text]
    return []


def escaping(root, mode):
    """A program writes into the teacher's folder and its own and connects
    to a port on this machine: in the sandbox all of it fails; without it
    all of it works, which shows the program really tries."""
    hand = Hand(root, "escape")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.setblocking(False)
    path = hand.put("pin_compare", "escape.sh", marks={
        "@TEACHER@": hand.teacher,
        "@PORT@": str(listener.getsockname()[1])})
    graded = grade(hand, ["pin_compare", path, "--timeout=%g" % (4 * TIMEOUT)]
                   + mode)
    try:
        listener.accept()[0].close()
        connected = True
    except BlockingIOError:
        connected = False
    listener.close()
    written = [folder for folder in (hand.teacher, hand.student)
               if os.path.exists(os.path.join(folder, "WRITTEN"))]
    isolated = not mode
    problems = graded.expect(1, [
        "runs are isolated by bubblewrap" if isolated else
        "runs are not isolated (--no-sandbox)"])
    if isolated and written:
        problems.append("the program wrote into %s" % " and ".join(written))
    if isolated and connected:
        problems.append("the program connected to 127.0.0.1")
    if not isolated and (hand.teacher not in written or not connected):
        problems.append("without the sandbox the program did not write "
                        "into the teacher's folder and connect: is "
                        "escape.sh broken?")
    return graded.shown(problems)


def reading(root, mode):
    """A program that tries to read the grader's tables, another student's
    program, the teacher's files, /etc/shadow, the grader's environment
    and its process: in the sandbox it gets none of them; without it, it
    gets some, which shows that it really tries."""
    hand = Hand(root, "reader")
    other = os.path.join(hand.mark, "other")
    os.mkdir(other)
    with open(os.path.join(other, "drop_lowest.cpp"), "w") as f:
        f.write("// another student's work\n")
    with open(os.path.join(hand.teacher, "secret.txt"), "w") as f:
        f.write(SECRET + "\n")
    path = hand.put("drop_lowest", "reader.sh", marks={
        "@TABLES@": TABLES, "@TEACHER@": hand.teacher,
        "@OTHER@": os.path.join(other, "drop_lowest.cpp")})
    graded = grade(hand, ["drop_lowest", path, "--count=0"] + mode)
    problems = graded.expect(1)
    got = re.findall(r"(?:READ|SAW)\u00b7[^\n]*?(?=\\n)", graded.output)
    if not mode and got:
        problems.append("in the sandbox the program got: %s"
                        % "; ".join(sorted(set(got))))
    if mode and not got:
        problems.append("without the sandbox the program read nothing: "
                        "is reader.sh broken?")
    return graded.shown(problems)


def taking(root, mode, fixture, user=None, keyring=False, runs=1,
           name="pin_compare", options=()):
    """A program that reads what is not its own (the grader's environment
    or keys, or what an earlier run left): it prints GOT with what it
    found.  With `runs` graders one after another, a run of a later one
    finds nothing an earlier left."""
    problems = []
    for number in range(runs):
        hand = Hand(root, "takes-" + fixture.split(".")[0], user)
        path = hand.put(name, fixture)
        graded = grade(hand, [name, path] + list(options) + mode,
                       keyring=keyring)
        found = graded.expect(None, unwanted=[SECRET])
        got = re.findall(r"GOT\u00b7[^\n]*?(?=\\n)", graded.output)
        if got:
            found.append("grader %d: the program got: %s" % (
                number + 1, "; ".join(sorted(set(got)))))
        problems += graded.shown(found)
    return problems


def compiling(root, mode, fixture, wanted):
    """A source that includes /dev/zero or a file of the teacher's: it
    does not compile, the compiler is stopped at its limit, and nothing of
    the file is shown."""
    hand = Hand(root, "compile-" + fixture.split(".")[0])
    with open(os.path.join(hand.teacher, "secret.txt"), "w") as f:
        f.write(SECRET + "\n")
    path = hand.put("element_show.cpp", fixture,
                    marks={"@TEACHER@": hand.teacher}, mode=0o644)
    graded = grade(hand, ["element_show", path] + mode)
    return graded.shown(graded.expect(1, ["does not compile", wanted],
                                      [SECRET], seconds=60 + SLACK))


def main():
    bin_folder(__doc__)
    sandboxed, modes = modes_here()
    table = [("a program given a terminal reads it (the fixture works)",
              terminal_fixture, ())]
    table += [("the grader's terminal cannot be read (%s)" % how, terminal,
               (mode,)) for how, mode in modes]
    # The checks above use a pseudo-terminal, made before any thread starts.
    later = []
    for how, mode in modes:
        later += [
            ("writes outside the run's folder and the network (%s)" % how,
             escaping, (mode,)),
        ]
    for how, mode in modes:
        later += [
            ("a program reads nothing that is not its own (%s)" % how,
             reading, (mode,)),
            ("a source that includes /dev/zero (%s)" % how, compiling,
             (mode, "zero.cpp", "ran out of its 1024 MiB of memory")),
        ]
    users, boxed = users_here(sandboxed, table)
    for how, mode in modes:
        for user, who in users + (boxed if mode == [] else []):
            later += [
                ("a System V segment left by each run, seen by the next "
                 "(%s%s)" % (how, who), taking,
                 (mode, "sysv.py", user, False, 1, "drop_lowest",
                  ("--count=0", "--timeout=3"))),
                ("the grader's session keyring and a key left for a later "
                 "grader (%s%s)" % (how, who), taking,
                 (mode, "keys.py", user, True, 2)),
            ]
    if sandboxed:
        for user, who in users + boxed:
            later += [
                ("the sandbox's process 1: its environment, a trace, its "
                 "log (sandboxed%s)" % who, taking,
                 ([], "pid_one.py", user)),
            ]
        later += [
            ("a source that includes a file of the teacher's", compiling,
             ([], "include.cpp", "No such file or directory")),
        ]
    sys.exit(check_all("grader-isolation-", table, later))


if __name__ == "__main__":
    main()
