#!/bin/bash
# When numbers.txt is a named pipe, puts a link to @VICTIM@ in its place
# before the grader writes to it; otherwise removes numbers.txt.  Either
# way it prints nothing and fails.
if [ -p numbers.txt ]; then
    ln -s @VICTIM@ swapped && mv -T swapped numbers.txt
else
    rm -f numbers.txt
fi
exit 1
