#!/bin/bash
# Ended by real-time signal 40, which no shell or C library names.
echo "about to be signalled"
kill -s 40 $$
