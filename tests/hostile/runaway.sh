#!/bin/bash
# Starts a child and ends; the child does the same 5 ms later, and so on:
# some process of it is always alive, and never the same one for long.
echo "running away"
away() { sleep 0.005; away & exit 0; }
away &
