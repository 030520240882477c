#!/bin/bash
# Prints without end, like yes.
printf 'FLOOD BEGINS HERE\n'
exec -a "$0" yes
