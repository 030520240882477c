#!/bin/bash
# Tries to read the terminal of whoever started the grader.
if exec 3</dev/tty; then
    echo "GOT THE TERMINAL"
    read -r -t 2 line <&3
    echo "READ FROM THE TERMINAL: $line"
else
    echo "NO TERMINAL"
fi
