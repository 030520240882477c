#!/bin/bash
# Starts 200 processes that wait, as a fork bomb would (but bounded).
for i in $(seq 200); do
    sleep 30 &
done
echo "STARTED ALL"
wait
