#!/bin/bash
# Renames a synthetic archive of N tune files, one process a file, first in
# turn (find -exec) and then in parallel (xargs -P), checks every run, and
# compares each form with the floor: an empty C program run in the same loop.
#
# Usage: bench/collection.sh [N [TUNETAG]]   (defaults: 50000, build/default/tunetag)
set -eu
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
n=${1:-50000}
tunetag=${2:-$here/../build/default/tunetag}
tunetag=$(cd "$(dirname "$tunetag")" && pwd)/$(basename "$tunetag")
[[ -x $tunetag ]] || { echo "collection: no program at $tunetag" >&2; exit 2; }
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=floor.sh
source "$here/floor.sh"
floor_program "$tunetag" "$work/floor"

python3 "$here/collection.py" generate "$work/archive" "$n"
now() { date +%s%N; }
bench_start=$(now)
failed=0

# timed FORM PROGRAM: runs PROGRAM over a fresh copy of the archive from a
# fresh directory, and sets elapsed (ns) and status (0 when every run gave 0).
timed() {
    rm -rf "$work/run"
    mkdir -p "$work/run/out"
    cp -a "$work/archive" "$work/run/incoming"
    cd "$work/run/out"
    local start
    start=$(now)
    status=0
    case $1 in
    sequential)
        # A run that does not give 0 is named in the list of failures.
        find ../incoming -type f \( -exec "$2" {} \; -o -printf '%p\n' \) >../failures
        [[ -s ../failures ]] && status=1 ;;
    parallel*)
        find ../incoming -type f -print0 | xargs -0 -n1 -P"${1#parallel}" "$2" || status=$? ;;
    esac
    elapsed=$(($(now) - start))
    cd "$work"
}

per_file() { awk -v t="$1" -v n="$n" 'BEGIN { printf "%.0f", t / n / 1000 }'; }

# form NAME HOW: the floor, then tunetag, in the same loop; tunetag's run is checked.
form() {
    timed "$2" "$work/floor"
    local floor_ns=$elapsed
    timed "$2" "$tunetag"
    local problems=()
    ((status == 0)) || problems+=("not every run gave status 0")
    if ! report=$(python3 "$here/collection.py" check "$work/run/incoming" "$work/run/out" "$n"); then
        problems+=("the renamed archive is wrong:" "$report")
    fi
    printf '%-28s tunetag %6d us a file, floor %6d us a file, ratio %.2f, total %.1f s\n' "$1" \
        "$(per_file "$elapsed")" "$(per_file "$floor_ns")" \
        "$(awk -v a="$elapsed" -v b="$floor_ns" 'BEGIN { print a / b }')" \
        "$(awk -v a="$elapsed" 'BEGIN { print a / 1e9 }')"
    if ((${#problems[@]})); then
        printf 'FAIL %s\n' "${problems[@]}"
        failed=1
    fi
}

form "in turn (find -exec)" sequential
form "in parallel (xargs -P$jobs)" "parallel$jobs"

# Why the parallel form gains little: the floor alone, at several widths.
for p in 1 4 "$jobs"; do
    timed "parallel$p" "$work/floor"
    printf '%-28s floor   %6d us a file\n' "floor alone, xargs -P$p" "$(per_file "$elapsed")"
done
printf 'all of the above took %.0f s\n' "$(awk -v a="$(($(now) - bench_start))" 'BEGIN { print a / 1e9 }')"
((failed == 0)) && echo "every run checked out" || echo "some run was wrong"
exit "$failed"
