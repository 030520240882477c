#!/usr/bin/env python3
"""Checks the privileges and users of the runs of grader/check: a
program that tries to remount, mount, trace, see capabilities and push
keys into a terminal gets none of it in the sandbox; two graders at once
in pid namespaces of their own, as root and as an unprivileged user given
ids of its own, whose runs must share no user (the report says each had
one of its own); and a grader as root where /etc/subuid gives a user the
first ids it would take, whose program, which prints its user, must have
none of them.  The programs are the scripts of hostile/; every run of the
grader must leave no process and no temporary folder behind.  BIN is the
folder of the built programs.
"""

import os
import re
import shutil
import sys
import threading
import time

from hand_in import (Hand, bin_folder, check_all, given_ids, grade,
                     modes_here, processes, users_here)


def privileged(root, mode):
    """A program that tries to remount, mount, trace, see capabilities and
    push keys into a terminal gets none of it in the sandbox."""
    hand = Hand(root, "privileged")
    path = hand.put("pin_compare", "privileged.py")
    graded = grade(hand, ["pin_compare", path] + mode, terminal=True)
    problems = graded.expect(1)
    got = re.findall(r"GOT\u00b7[^\n]*?(?=\\n)", graded.output)
    if got:
        problems.append("the program got: %s" % "; ".join(sorted(set(got))))
    return graded.shown(problems)


def sharing(root, mode, user=None):
    """Two graders at once, each in a pid namespace of its own (where
    both have the same process id): one's program holds 58 processes for
    a while, and a right program of the other's, which starts 30, must
    not be refused any: no two runs going on share a user, whose process
    limit would count both."""
    namespace = ["unshare", "--pid", "--fork", "--mount-proc"]
    first = Hand(root, "share-first", user)
    second = Hand(root, "share-second", user)
    path = first.put("pin_compare", "crowd.sh",
                     marks={"@COUNT@": "58", "@SECONDS@": "6"})
    results = {}

    def holder():
        results["first"] = grade(first, ["pin_compare", path,
                                         "--timeout=15"] + mode,
                                 prefix=namespace)

    holding_thread = threading.Thread(target=holder)
    holding_thread.start()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and len(processes(first.mark)) < 53:
        time.sleep(0.05)
    other = second.put("pin_compare", "crowd.sh",
                       marks={"@COUNT@": "30", "@SECONDS@": "0.2"})
    graded = grade(second, ["pin_compare", other, "--timeout=15"] + mode,
                   prefix=namespace)
    holding_thread.join()
    problems = []
    for which, one in (("first", results["first"]), ("second", graded)):
        found = one.expect(0, [re.compile(r"^ok   pin_compare: .*10 of 10 "
                                          r"points$", re.M)])
        if user is not None and "as a user of its own" not in one.output:
            found.append("the report does not say that each run had a user "
                         "of its own")
        problems += [which + " grader: " + line
                     for line in one.shown(found)]
    return problems


# Ids given a user, in place of /etc/subuid and /etc/subgid, from those
# a grader as root gives first.
GIVEN = (1000000, 40960)


def leaving_ids(root, mode):
    """A grader as root, where /etc/subuid and /etc/subgid give a user the
    first ids it would give its runs (replaced in a mount namespace of its
    own): its program, which prints its user, must never be one of them,
    which that user's runs may have."""
    hand = Hand(root, "given-ids")
    path = hand.put("pin_compare", "whoami.sh")
    given = os.path.join(hand.mark, "ids")
    with open(given, "w") as f:
        f.write("someone:%d:%d\n" % GIVEN)
    graded = grade(hand, ["pin_compare", path] + mode,
                   prefix=given_ids(given))
    problems = graded.expect(1)
    seen = [int(uid) for uid in re.findall(r"I·am·user·(\d+)",
                                            graded.output)]
    if not seen:
        problems.append("the program's user is not in the report")
    first, count = GIVEN
    problems += ["a run had user %d, which /etc/subuid gives another" % uid
                 for uid in seen if first <= uid < first + count]
    return graded.shown(problems)


def main():
    bin_folder(__doc__)
    sandboxed, _ = modes_here()
    table = []
    later = []
    if sandboxed:
        _, boxed = users_here(sandboxed, table)
        if os.geteuid() == 0 and shutil.which("unshare"):
            later.append(("a grader as root gives no run the ids that "
                          "/etc/subuid gives a user", leaving_ids, ([],)))
            for user, who in [(None, "")] + boxed:
                later.append(("two graders in pid namespaces of their own "
                              "share no user%s" % who, sharing, ([], user)))
        table.append(("remount, mount, trace and push keys in the sandbox",
                      privileged, ([],)))
    sys.exit(check_all("grader-users-", table, later))


if __name__ == "__main__":
    main()
