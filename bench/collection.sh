#!/bin/bash
# Renames synthetic archives of N tune files, for each N given, in each of
# the README's forms for Linux, in one run on the same files: in turn (find
# -exec) and in batches on every core (xargs -P, each batch a shell loop).
# It checks every run of tunetag, and measures each form against a
# one-process script that checks and then renames (the yardstick: fast, but
# safe only while nothing else renames), and against the floor in the
# command's place: /bin/true, an empty C program linked as tunetag is, and an
# empty static musl program. Each figure is given as a ratio to the script.
#
# Usage: bench/collection.sh [TUNETAG [N...]]   (defaults: build/default/tunetag, 20000 50000)
set -eu
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
tunetag=${1:-$here/../build/default/tunetag}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(20000 50000)
tunetag=$(cd "$(dirname "$tunetag")" && pwd)/$(basename "$tunetag")
[[ -x $tunetag ]] || { echo "collection: no program at $tunetag" >&2; exit 2; }
jobs=$(nproc)
# The README's batch: enough names to spread a shell's start over many
# files, few enough that a small collection still keeps every core busy.
batch=100
true_program=$(type -P true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=floor.sh
source "$here/floor.sh"
floor_program "$tunetag" "$work/floor"
programs=(tunetag true floor)
# Glibc's start, static or dynamic, asks the CPU for its features and caches
# many times over, and a dynamic start maps the loader and libc besides; an
# empty static musl program shows what a start costs without either.
if command -v musl-gcc >/dev/null; then
    empty_program "$work/static-floor" musl-gcc -O2 -static
    cmp -s "$work/floor" "$work/static-floor" || programs+=(static-floor)
fi
rounds=${TUNETAG_BENCH_ROUNDS:-3}
printf 'on %d cores, batches of %d names; the script and the batches in %d rounds\n' "$jobs" "$batch" "$rounds"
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
    turn)
        # A run that does not give 0 is named in the list of failures.
        find ../incoming -type f \( -exec "$2" {} \; -o -printf '%p\n' \) >../failures
        [[ -s ../failures ]] && status=1 ;;
    batches)
        # As the README has it, with the program as the loop's $0.
        find ../incoming -type f -print0 |
            xargs -0 -n "$batch" -P"$jobs" sh -c 's=0; for f; do "$0" "$f" || s=1; done; exit $s' "$2" || status=$? ;;
    script)
        python3 "$here/collection.py" rename ../incoming || status=$? ;;
    esac
    elapsed=$(($(now) - start))
    cd "$work"
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

# checked NAME: whether the archive in the run directory was renamed right.
checked() {
    local report
    ((status == 0)) || { printf 'FAIL %s: not every run gave status 0\n' "$1"; failed=1; }
    if ! report=$(python3 "$here/collection.py" check "$work/run/incoming" "$work/run/out" "$n"); then
        printf 'FAIL %s: the renamed archive is wrong\n' "$1"
        printf '%s\n' "$report" | sed 's/^ */     /'
        failed=1
    fi
}

# The README's parallel form against its goal: at most 0.6 times the script,
# or 0.5 times with a static build, which starts without a loader.
most=0.6
readelf -lW "$tunetag" | grep -q INTERP || most=0.5
goal() {
    local what=$1 ratio=$2 most=$3
    printf '%-62s %5.2f, goal %s: %s\n' "$what" "$ratio" "$most" \
        "$(awk -v r="$ratio" -v m="$most" 'BEGIN { print (r <= m ? "met" : "missed") }')"
}
# line LABEL NS RATIO
line() {
    printf '%-38s %8.2f s %7d us a file %6.2f x the script\n' "$1" \
        "$(awk -v a="$2" 'BEGIN { print a / 1e9 }')" "$(awk -v t="$2" -v n="$n" 'BEGIN { printf "%.0f", t / n / 1000 }')" "$3"
}
# run_form FORM PROGRAM: timed with PROGRAM in the command's place, checked
# where it is tunetag.
run_form() {
    case $2 in
    tunetag) timed "$1" "$tunetag"; checked "$1" ;;
    true) timed "$1" "$true_program" ;;
    *) timed "$1" "$work/$2" ;;
    esac
    ((status == 0)) || { printf 'FAIL %s with %s: a run gave status %d\n' "$1" "$2" "$status"; failed=1; }
}

for n in "${sizes[@]}"; do
    rm -rf "$work/archive"
    printf '\n%d tunes\n' "$n"
    python3 "$here/collection.py" generate "$work/archive" "$n"
    # The script and the batches run in rounds, each round all of them one
    # after another, so that a machine whose speed drifts weighs on each
    # alike; a ratio is the median of the rounds' ratios. The slow form in
    # turn runs once, against the script's median.
    declare -A times=() ratios=()
    script_times=()
    for ((r = 0; r < rounds; r++)); do
        timed script
        checked "the one-process script"
        script_times+=("$elapsed")
        round_script=$elapsed
        for program in "${programs[@]}"; do
            run_form batches "$program"
            times[$program]+=" $elapsed"
            ratios[$program]+=" $(awk -v a="$elapsed" -v b="$round_script" 'BEGIN { print a / b }')"
        done
    done
    script_ns=$(median "${script_times[@]}")
    line "one-process script" "$script_ns" 1.00
    for program in "${programs[@]}"; do
        run_form turn "$program"
        line "in turn (find -exec), $program" "$elapsed" "$(awk -v a="$elapsed" -v b="$script_ns" 'BEGIN { printf "%.2f", a / b }')"
    done
    for program in "${programs[@]}"; do
        # shellcheck disable=SC2086
        line "in batches (xargs -P$jobs), $program" "$(median ${times[$program]})" \
            "$(printf '%.2f' "$(median ${ratios[$program]})")"
    done
    # shellcheck disable=SC2086
    goal "$n tunes in batches, tunetag against the one-process script" "$(median ${ratios[tunetag]})" "$most"
done
printf 'all of the above took %.0f s\n' "$(awk -v a="$(($(now) - bench_start))" 'BEGIN { print a / 1e9 }')"
((failed == 0)) && echo "every run checked out" || echo "some run was wrong"
exit "$failed"
