#!/bin/bash
# Never ends: prints its first prompt, then sleeps instead of reading.
printf 'Enter test score number 1: '
exec -a "$0" sleep 1000
