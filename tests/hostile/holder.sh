#!/bin/bash
# Ends at once, but leaves two children that keep its standard output open
# and sleep: one in its process group, one in a session of its own.
(exec -a "$0" sleep 1000) &
setsid bash -c 'exec -a "$0" sleep 1000' "$0" &
# Time for the second child to leave the group before the parent ends.
sleep 0.2
echo "the parent is done"
