#!/bin/sh
# Gradescope runs this once, as root, when it builds the autograder's image
# from the zip that make_zip writes.  Its Ubuntu image lacks the compiler
# the grader builds the students' sources with, and valgrind, which
# run_autograder's --valgrind runs the cases under; bubblewrap isolates
# each run of a student's program and perl starts it inside bubblewrap.
# Without those two the grader still works, with runs not isolated, so a
# failure to install them does not stop the setup.
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends g++ python3 valgrind
apt-get install -y --no-install-recommends bubblewrap perl ||
    echo "setup.sh: bubblewrap could not be installed; runs will not be" \
         "isolated" >&2
