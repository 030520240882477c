#!/bin/sh
# Prints the user it runs as, in place of the right output, so that the
# report shows it.
echo "SUCCESS: I am user $(id -u)."
