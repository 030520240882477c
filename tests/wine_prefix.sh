#!/bin/sh
# Makes or removes the private wine prefix of one test run (WINEPREFIX).
# Its wineserver is started first and kept up until the prefix is removed:
# a server that quits between two programs can cut off the next as it starts.
# What wine leaves running must not hold on to the test's output, or the
# test would never end, so its output goes to a log in the prefix.
set -e
case "$1" in
make)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    log="$WINEPREFIX/boot.log"
    wineserver -p </dev/null >"$log" 2>&1
    if ! wineboot --init </dev/null >>"$log" 2>&1; then
        cat "$log" >&2
        exit 1
    fi
    ;;
remove)
    wineserver -k || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    echo "usage: $0 make|remove" >&2
    exit 2
    ;;
esac
