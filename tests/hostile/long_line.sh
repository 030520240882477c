#!/bin/bash
# element_show's eight values, then 5000 more characters on the same line.
printf '5 10 15 20 25 30 35 40 %05000d\n' 0
