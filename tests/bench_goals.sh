#!/bin/bash
# A benchmark's goal lines ("WHAT  RATIO, goal MOST: met" or "missed") each
# say met exactly when the figure is at most the goal, and there is one.
#
# Usage: bench_goals.sh LOG
set -u
lines=0 status=0
while IFS= read -r line; do
    [[ $line =~ ^(.*[^ ])\ +([0-9.]+),\ goal\ ([0-9.]+):\ (met|missed)$ ]] || continue
    lines=$((lines + 1))
    what=${BASH_REMATCH[1]} ratio=${BASH_REMATCH[2]} most=${BASH_REMATCH[3]} said=${BASH_REMATCH[4]}
    want=$(awk -v r="$ratio" -v m="$most" 'BEGIN { print (r + 0 <= m + 0 ? "met" : "missed") }')
    if [[ $said != "$want" ]]; then
        echo "FAIL $what: $ratio against the goal $most is $want, but the line says $said"
        status=1
    fi
done <"$1"
((lines)) || { echo "FAIL the benchmark gave no goal line"; status=1; }
((status)) || echo "ok   $lines goal lines, each as its figure says"
exit "$status"
