#!/bin/bash
# Runs the test suites of several presets at the same time, each N times in
# a row, so that a test that fails only now and then, or only on a loaded
# machine, shows. Each preset must be built already. It prints each run's
# outcome and, at the end, the runs that failed; their logs stay in a
# folder that it names. It exits 1 when any run failed.
#
# Usage: scripts/repeat-suites.sh N PRESET...
set -euo pipefail
cd "$(dirname "$0")/.."
(($# >= 2)) || { echo "usage: scripts/repeat-suites.sh N PRESET..." >&2; exit 2; }
runs=$1
shift
logs=$(mktemp -d)
for preset in "$@"; do
    [[ -d build/$preset ]] || { echo "repeat-suites: build/$preset is missing: build the preset first" >&2; exit 2; }
done

# repeat PRESET: the preset's suite, runs times in a row.
repeat() {
    local preset=$1 i
    for ((i = 1; i <= runs; ++i)); do
        if ctest --preset "$preset" >"$logs/$preset-$i.log" 2>&1; then
            echo "ok   $preset run $i"
            rm -f "$logs/$preset-$i.log"
        else
            echo "FAIL $preset run $i: $logs/$preset-$i.log"
        fi
    done
}
started=$(date +%s)
for preset in "$@"; do
    repeat "$preset" &
done | tee "$logs/summary"
wait
failed=$(grep -c '^FAIL' "$logs/summary" || true)
printf '%d runs of %d suites in %d s, %d failed; logs in %s\n' $((runs * $#)) $# $(($(date +%s) - started)) "$failed" "$logs"
((failed == 0))
