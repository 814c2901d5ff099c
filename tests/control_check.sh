#!/bin/bash
# Judges a negative control by the whole list of its failures: the run must
# have failed, and its FAIL lines, with every number written N, must be
# exactly those that the control is there to show, no more and no fewer.
#
# Usage: control_check.sh STATUS LOG EXPECTED...
#   EXPECTED  a FAIL line (numbers as N), or @FILE, a file of such lines
set -u
status=$1 log=$2
shift 2
expected=()
for e; do
    if [[ $e == @* ]]; then
        mapfile -t -O "${#expected[@]}" expected <"${e#@}"
    else
        expected+=("$e")
    fi
done
problems=()
((status != 0 && status != 77)) || problems+=("the run did not fail (status $status)")
got=$(grep '^FAIL ' "$log" | sed -E 's/[0-9]+/N/g' | sort -u)
want=$(printf '%s\n' "${expected[@]}" | grep -v '^$' | sort -u)
while IFS= read -r line; do
    [[ -n $line ]] && problems+=("a failure that it is not there to show: $line")
done < <(comm -23 <(printf '%s\n' "$got") <(printf '%s\n' "$want"))
while IFS= read -r line; do
    [[ -n $line ]] && problems+=("no [$line]")
done < <(comm -13 <(printf '%s\n' "$got") <(printf '%s\n' "$want"))
if ((${#problems[@]})); then
    printf 'FAIL the control: %s\n' "${problems[@]}"
    exit 1
fi
echo "ok   the control failed with exactly the $(wc -l <<<"$want") failures it is there to show"
