#!/bin/bash
# Measures what a run of tunetag costs against the floor: bare /bin/true (no
# argument, since GNU true with one calls setlocale), and an empty C program
# compiled here and linked the way that tunetag is. For each program it gives
# the instructions of one run under callgrind, the page faults of one run
# under perf, the wall time of one run from hyperfine -N (no shell), all three
# programs in one hyperfine run, and the time per run of a shell loop of
# 1,000 runs.
#
# A per-run figure is of a run on a file that already bears its target name:
# the same open and read as any run, and no rename, since the file has its
# name already, so that every run is alike. The loop renames for real.
#
# Usage: bench/bench.sh [TUNETAG...]   (default: build/default/tunetag and,
#        where it is built, build/static/tunetag)
set -eu
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=floor.sh
source "$here/floor.sh"
builds=()
for build in "$@"; do builds+=("$(cd "$(dirname "$build")" && pwd)/$(basename "$build")"); done
if ((${#builds[@]} == 0)); then
    builds=("$here/../build/default/tunetag")
    [[ -x $here/../build/static/tunetag ]] && builds+=("$here/../build/static/tunetag")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

header() { printf 'PSID\0\2\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0'; }
tune() { { header; printf '%s' "$2"; head -c 40 /dev/zero; } >"$1"; }
tune 'Bench Tune.dat' 'Bench Tune'

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
page_faults() {
    command -v perf >/dev/null || { echo 0; return; }
    perf stat -x, -e page-faults -r 50 "$@" 2>&1 >/dev/null | awk -F, '$3 == "page-faults" { print $1 }'
}
# wall_times CSV: the median seconds of a run of tunetag, /bin/true and the
# floor, as hyperfine measures them in one run, into CSV.
wall_times() {
    hyperfine -N --style none --warmup 50 --min-runs 500 --export-csv "$1" \
        -n tunetag "'$tunetag' 'Bench Tune.dat'" -n /bin/true /bin/true -n floor "$floor" >/dev/null 2>"$work/hyperfine.log"
}
# loop_us COMMAND: microseconds per run of a shell loop of 1,000 runs, each on
# a file of its own; the loop is the same for every program.
loop_us() {
    local files=1000 i start
    rm -rf loop && mkdir loop
    for ((i = 0; i < files; i++)); do tune "loop/f$i" "Loop Tune $i"; done
    start=$(date +%s%N)
    for ((i = 0; i < files; i++)); do "$1" "loop/f$i"; done
    echo $((($(date +%s%N) - start) / files / 1000))
    if [[ $1 == "$tunetag" && $(find . -maxdepth 1 -name 'Loop Tune *.dat' | wc -l) != "$files" ]]; then
        echo "bench: the loop did not rename every file" >&2
        exit 1
    fi
    rm -f Loop\ Tune\ *.dat
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "n/a" }'; }

for tunetag in "${builds[@]}"; do
    floor=$work/floor-$(basename "$(dirname "$tunetag")")
    floor_program "$tunetag" "$floor"
    echo "== $tunetag"
    printf '%-10s %14s %12s %14s %14s\n' program instructions "page faults" "wall (us)" "loop (us)"
    wall_times "$work/wall.csv"
    declare -A path=([tunetag]=$tunetag [/bin/true]=/bin/true [floor]=$floor) ir=() pf=() wall=() loop=()
    for name in tunetag /bin/true floor; do
        # tunetag is given its file; the floor programs are given nothing.
        args=()
        [[ $name == tunetag ]] && args=('Bench Tune.dat')
        ir[$name]=$(instructions "${path[$name]}" "${args[@]}")
        pf[$name]=$(page_faults "${path[$name]}" "${args[@]}")
        wall[$name]=$(awk -F, -v c="$name" '$1 == c { printf "%.0f", $4 * 1e6 }' "$work/wall.csv")
        loop[$name]=$(loop_us "${path[$name]}")
        [[ -e 'Bench Tune.dat' ]] || { echo "bench: the tune file is gone" >&2; exit 1; }
        printf '%-10s %14s %12s %14s %14s\n' "$name" "${ir[$name]}" "${pf[$name]}" "${wall[$name]}" "${loop[$name]}"
    done
    for base in /bin/true floor; do
        printf 'tunetag / %-9s %4s %12s %14s %14s\n' "$base" "$(ratio "${ir[tunetag]}" "${ir[$base]}")" \
            "$(ratio "${pf[tunetag]}" "${pf[$base]}")" "$(ratio "${wall[tunetag]}" "${wall[$base]}")" \
            "$(ratio "${loop[tunetag]}" "${loop[$base]}")"
    done
    unset path ir pf wall loop
    echo
done
