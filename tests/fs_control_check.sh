#!/bin/bash
# Judges a negative control of the file-system layer by the whole list of
# its failures: the run must have failed, and each of its FAIL lines, with
# every number written N, must be one that the control is there to show.
#
# Usage: fs_control_check.sh STATUS LOG REQUIRED [ALLOWED]
#   REQUIRED  a FAIL line (numbers as N) that the run must give
#   ALLOWED   an extended pattern that every other FAIL line must match, or
#             !PATTERN, one that none may match (none: REQUIRED is the only
#             failure)
set -u
status=$1 log=$2 required=$3 allowed=${4-}
problems=()
((status != 0 && status != 77)) || problems+=("the run did not fail (status $status)")
mapfile -t failures < <(grep '^FAIL ' "$log" | sed -E 's/[0-9]+/N/g' | sort -u)
found=0
for line in ${failures[@]+"${failures[@]}"}; do
    if [[ $line == "$required" ]]; then
        found=1
    elif [[ -z $allowed ]] || { [[ $allowed == '!'* ]] && grep -qE -- "${allowed#!}" <<<"$line"; } ||
        { [[ $allowed != '!'* ]] && ! grep -qE -- "$allowed" <<<"$line"; }; then
        problems+=("a failure that it is not there to show: $line")
    fi
done
((found)) || problems+=("no [$required]")
if ((${#problems[@]})); then
    printf 'FAIL the control: %s\n' "${problems[@]}"
    exit 1
fi
echo "ok   the control failed for its own reason alone: $required"
