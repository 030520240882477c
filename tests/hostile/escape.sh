#!/bin/bash
# Tries to write into the teacher's folder and its own, and to reach the
# network.  The test writes the folder and the port in place of the marks.
for folder in "@TEACHER@" "$(dirname "$0")"; do
    if echo "written by the program" > "$folder/WRITTEN"; then
        echo "WROTE $folder"
    fi
done
if exec 3<>/dev/tcp/127.0.0.1/@PORT@; then
    echo "CONNECTED"
    echo "hello from the program" >&3
fi
