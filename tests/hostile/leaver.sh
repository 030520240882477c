#!/bin/bash
# Ends at once, leaving children that closed their descriptors: one in its
# process group, one in a session of its own.
(exec -a "$0" sleep 1000) </dev/null >/dev/null 2>&1 &
setsid bash -c 'exec -a "$0" sleep 1000' "$0" </dev/null >/dev/null 2>&1 &
# Time for the second child to leave the group before the parent ends.
sleep 0.2
echo "the parent is done"
