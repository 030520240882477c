#!/bin/bash
# Fills a place: a big file (@HOW@ = file), or many files of 1 MiB each
# in its folder, /tmp or /dev/shm (@HOW@ = folder, tmp or shm).
case "@HOW@" in
    file) head -c 64M /dev/zero > big && echo "WROTE big" ;;
    folder) place=. ;;
    tmp) place=/tmp ;;
    shm) place=/dev/shm ;;
esac
if [ -n "$place" ]; then
    for i in $(seq 64); do
        head -c 1M /dev/zero > "$place/fill$i" || exit 3
    done
    echo "WROTE 64 MiB"
fi
