#!/bin/bash
# Fails when a Makefile build tree copies a custom command's rule into more
# than one target, where a parallel build would run the copies together.
#
# Usage: scripts/check-build-rules.sh BUILD-DIRECTORY...
set -u
status=0
for build in "$@"; do
    if [[ ! -f $build/Makefile ]]; then
        printf 'skip %s: not a Makefile build tree\n' "$build"
        continue
    fi
    # Each line of the hashes names one output of a custom command, relative
    # to the build tree, and each build.make holds one target's rules.
    outputs=0
    copied=0
    while read -r _ output; do
        outputs=$((outputs + 1))
        pattern="^$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$output"):( |\$)"
        mapfile -t owners < <(grep -rlE --include=build.make "$pattern" "$build")
        if ((${#owners[@]} > 1)); then
            printf 'FAIL %s: the rule for %s stands in %d targets:\n' "$build" "$output" "${#owners[@]}"
            printf '     %s\n' "${owners[@]}"
            copied=1
        fi
    done < <(grep -v '^#' "$build/CMakeFiles/CMakeRuleHashes.txt" 2>/dev/null)
    if ((copied)); then
        status=1
    else
        printf 'ok   %s: each of its %d custom rules stands in one target\n' "$build" "$outputs"
    fi
done
exit $status
