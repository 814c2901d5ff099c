#!/bin/bash
# Checks on the built executable itself: the version string is in its data,
# it needs the C library alone at run time, and a run allocates no heap.
#
# Usage: binary_checks.sh TUNETAG
set -u
export LC_ALL=C

tunetag=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
read -r -a runner <<<"${TUNETAG_RUNNER-}"
passes=0
failures=0
skips=0

result() { # NAME PROBLEM-OR-EMPTY
    if [[ -n $2 ]]; then
        failures=$((failures + 1)); printf 'FAIL %s: %s\n' "$1" "$2"
    else
        passes=$((passes + 1)); printf 'ok   %s\n' "$1"
    fi
}
skip() { skips=$((skips + 1)); printf 'skip %s: %s\n' "$1" "$2"; }

if grep -aq '\$VER: Tunetag 1\.0 (05\.12\.00)' "$tunetag"; then
    result "version string" ""
else
    result "version string" "not found in $tunetag"
fi

readelf=${TUNETAG_READELF:-readelf}
if [[ ${TUNETAG_CHECK_RUNTIME-1} != 1 ]]; then
    skip "C library alone" "this build brings sanitizer run-time libraries"
elif [[ $(head -c 4 "$tunetag" | od -An -c | tr -d ' ') != '177ELF' ]]; then
    skip "C library alone" "not an ELF executable"
elif ! command -v "$readelf" >/dev/null; then
    skip "C library alone" "no readelf"
else
    needed=$("$readelf" -d "$tunetag" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    if [[ $needed =~ ^(libc\.so\.[0-9]+ )?$ ]]; then
        result "C library alone" ""
    else
        result "C library alone" "it needs: $needed"
    fi
fi

if [[ ${TUNETAG_CHECK_RUNTIME-1} != 1 ]]; then
    skip "no heap" "this build brings sanitizer run-time libraries"
elif ((${#runner[@]})); then
    skip "no heap" "valgrind cannot look inside ${runner[0]}"
elif ! command -v valgrind >/dev/null; then
    skip "no heap" "no valgrind"
else
    dir=$(mktemp -d "$PWD/heap-XXXXXX")
    printf 'PSID\0\2\0\x7c\0\0\x10\0\0\x03\0\x01\0\x01\0\0\0\0Heap Tune\0' >"$dir/tune"
    report=$(cd "$dir" && valgrind "$tunetag" tune 2>&1 >/dev/null)
    if [[ ! -e "$dir/Heap Tune.dat" ]]; then
        result "no heap" "the run under valgrind did not rename"
    elif grep -q 'total heap usage: 0 allocs' <<<"$report"; then
        result "no heap" ""
    else
        result "no heap" "$(grep 'heap usage' <<<"$report")"
    fi
    rm -rf "$dir"
fi

printf '%d passed, %d failed, %d skipped\n' "$passes" "$failures" "$skips"
((failures == 0))
