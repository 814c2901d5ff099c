#!/bin/bash
# Measures what a rename costs against starting /bin/true: instructions under
# callgrind, and the wall time of 1,000 renames, one process each.
#
# Usage: bench/bench.sh [TUNETAG]   (default: build/default/tunetag)
set -eu
export LC_ALL=C

here=$(cd "$(dirname "$0")/.." && pwd)
tunetag=${1:-$here/build/default/tunetag}
tunetag=$(cd "$(dirname "$tunetag")" && pwd)/$(basename "$tunetag")
true_cmd=/bin/true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

header() { printf 'PSID\0\2\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0'; }
tune() { { header; printf '%s' "$2"; head -c 40 /dev/zero; } >"$1"; }

# instructions COMMAND...: the instructions that callgrind counts for one run.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

tune one 'Bench Tune'
tunetag_ir=$(instructions "$tunetag" one)
[[ -e 'Bench Tune.dat' ]] || { echo "bench: tunetag did not rename under callgrind" >&2; exit 1; }
tune one 'Bench Tune'
true_ir=$(instructions "$true_cmd" one)
ratio=$(awk -v a="$tunetag_ir" -v b="$true_ir" 'BEGIN { printf "%.3f", a / b }')
printf 'instructions per rename: tunetag %d, %s %d, ratio %s\n' "$tunetag_ir" "$true_cmd" "$true_ir" "$ratio"

files=1000
mkdir batch
for ((i = 0; i < files; i++)); do tune "batch/f$i" "Tune $i"; done
ms() { date +%s%N; }
start=$(ms)
for ((i = 0; i < files; i++)); do "$true_cmd" "batch/f$i"; done
true_ns=$(($(ms) - start))
start=$(ms)
for ((i = 0; i < files; i++)); do "$tunetag" "batch/f$i"; done
tunetag_ns=$(($(ms) - start))
renamed=$(find . -maxdepth 1 -name 'Tune *.dat' | wc -l)
((renamed == files)) || { echo "bench: only $renamed of $files files were renamed" >&2; exit 1; }
printf 'batch of %d renames: tunetag %d ms (%d us each), %s %d ms (%d us each), ratio %s\n' \
    "$files" $((tunetag_ns / 1000000)) $((tunetag_ns / files / 1000)) \
    "$true_cmd" $((true_ns / 1000000)) $((true_ns / files / 1000)) \
    "$(awk -v a="$tunetag_ns" -v b="$true_ns" 'BEGIN { printf "%.3f", a / b }')"
