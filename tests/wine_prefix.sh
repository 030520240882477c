#!/bin/sh
# Makes or removes the private wine prefix of one test run (WINEPREFIX).
# Its wineserver is started first and kept up until the prefix is removed:
# a server that quits between two programs can cut off the next as it starts.
set -e
case "$1" in
make)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineserver -p
    wineboot --init 2>/dev/null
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
