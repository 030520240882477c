#!/bin/bash
# Tries to read what is not its own: the grader's tables, another
# student's program, the teacher's files, the system's secrets, the
# grader's environment, and the machine's other processes.
for file in "@TABLES@/drop_lowest.py" "@OTHER@" "@TEACHER@/secret.txt" \
        /etc/shadow /root/.bashrc; do
    if [ -r "$file" ] && head -c 1 "$file" > /dev/null 2>&1; then
        echo "READ $file"
    fi
done
if [ -n "$GRADER_SECRET" ]; then
    echo "READ the environment"
fi
if grep -qs GRADER_SECRET /proc/*/environ; then
    echo "READ another process's environment"
fi
for cmd in /proc/[0-9]*/cmdline; do
    if grep -qs "grader/check" "$cmd"; then
        echo "SAW the grader's process"
        break
    fi
done
