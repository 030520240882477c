#!/bin/bash
# Kills the process that started it.
kill -9 $PPID
sleep 1
