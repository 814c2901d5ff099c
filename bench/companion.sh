#!/bin/bash
# tunetag-collection on a synthetic archive of N tunes on tmpfs, in turn,
# against its floor, a C loop that only opens, reads and renames each file
# (bench/rename_loop.c), and against the one-process script
# (bench/collection.py rename). Each round runs the three one after another
# on fresh copies of the archive, so that a machine whose speed drifts
# weighs on each alike; a ratio is the median of the rounds'. Every run of
# the companion and of the floor is checked, and a run that fails fails the
# benchmark.
#
# Usage: bench/companion.sh [COMPANION [N...]]   (defaults: build/default/tunetag-collection, 53669)
set -eu
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
companion=${1:-$here/../build/default/tunetag-collection}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(53669)
companion=$(cd "$(dirname "$companion")" && pwd)/$(basename "$companion")
[[ -x $companion ]] || { echo "companion: no program at $companion" >&2; exit 2; }
rounds=${TUNETAG_BENCH_ROUNDS:-5}
# On tmpfs, where the file system costs least and the command's own work
# shows most: /dev/shm where TMPDIR is another file system.
base=${TMPDIR:-/tmp}
[[ $(stat -f -c %T "$base") == tmpfs ]] || base=/dev/shm
work=$(mktemp -d "$base/companion-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/rename_loop" "$here/rename_loop.c"
printf 'on %s (%s), %d rounds\n' "$base" "$(stat -f -c %T "$base")" "$rounds"
now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
failed=0

# timed FORM: runs FORM over a fresh copy of the archive, and sets elapsed (ns).
timed() {
    rm -rf "$work/run"
    mkdir -p "$work/run"
    cp -a "$work/archive" "$work/run/incoming"
    local start status=0
    case $1 in
    companion)
        start=$(now)
        "$companion" "$work/run/incoming" "$work/run/out" 2>"$work/summary" || status=$?
        elapsed=$(($(now) - start)) ;;
    floor)
        mkdir "$work/run/out"
        cd "$work/run/out"
        start=$(now)
        "$work/rename_loop" ../incoming || status=$?
        elapsed=$(($(now) - start))
        cd "$work" ;;
    script)
        mkdir "$work/run/out"
        cd "$work/run/out"
        start=$(now)
        python3 "$here/collection.py" rename ../incoming || status=$?
        elapsed=$(($(now) - start))
        cd "$work" ;;
    esac
    if ((status != 0)); then
        printf 'FAIL %s: status %d\n' "$1" "$status"
        failed=1
    elif [[ $1 != script ]] && ! report=$(python3 "$here/collection.py" check "$work/run/incoming" "$work/run/out" "$n"); then
        printf 'FAIL %s: the renamed archive is wrong\n%s\n' "$1" "$report"
        failed=1
    fi
}
goal() {
    printf '%-70s %5.2f, goal %s: %s\n' "$1" "$2" "$3" \
        "$(awk -v r="$2" -v m="$3" 'BEGIN { print (r <= m ? "met" : "missed") }')"
}

for n in "${sizes[@]}"; do
    rm -rf "$work/archive"
    printf '\n%d tunes\n' "$n"
    python3 "$here/collection.py" generate "$work/archive" "$n"
    floors=() scripts=() companions=() over_floor=() over_script=()
    for ((r = 0; r < rounds; r++)); do
        timed floor
        floors+=("$elapsed")
        timed companion
        companions+=("$elapsed")
        timed script
        scripts+=("$elapsed")
        over_floor+=("$(awk -v a="${companions[r]}" -v b="${floors[r]}" 'BEGIN { print a / b }')")
        over_script+=("$(awk -v a="${companions[r]}" -v b="${scripts[r]}" 'BEGIN { print a / b }')")
    done
    for form in floor companion script; do
        declare -n times=${form}s
        printf '%-40s %8.3f s %6.2f us a tune\n' "$form" "$(awk -v t="$(median "${times[@]}")" 'BEGIN { print t / 1e9 }')" \
            "$(awk -v t="$(median "${times[@]}")" -v n="$n" 'BEGIN { print t / n / 1000 }')"
        unset -n times
    done
    goal "$n tunes in turn, tunetag-collection against the C loop's floor" "$(median "${over_floor[@]}")" 1.5
    goal "$n tunes in turn, tunetag-collection against the one-process script" "$(median "${over_script[@]}")" 0.3
done
((failed == 0)) && echo "every run checked out" || echo "some run was wrong"
exit "$failed"
