#!/bin/bash
# Measures the AmigaOS executable against the floor, a program that only
# returns 0 (moveq and rts), built the same way: linked with the same script
# and converted by the same elf2hunk. For each it gives the bytes of its hunks
# and file, the 68000 instructions of its own and the dos.library calls of one
# run from vamos's instruction trace, vamos's wall time per run, both in one
# hyperfine run through the tests' launcher, and the A500's own time per run,
# measured inside fs-uae with the E-clock, both loaded from one FFS volume in
# each of two boots; for tunetag also the stack that a run uses of the
# shell's default 4,096 bytes, and the A500's time per file when a whole
# drawer goes through Execute, loaded and resident. A measured run renames the sample for real;
# the timed runs are on a file that already bears its target name, so that
# every run makes the same calls. vamos's wall time is mostly Python's; the
# E-clock gives the Amiga's.
#
# Usage: bench/amiga.sh [BUILD-DIRECTORY]   (default: build/amiga)
#
# vamos is found as the tests find it: TUNETAG_VAMOS (in the environment, or
# in the build's cache), then the build's vamos/bin, then PATH. Its Python is
# the vamos-python beside it, else the interpreter that its first line names;
# TUNETAG_VAMOS_PYTHON overrides that.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
die() { printf 'amiga.sh: %s\n' "$*" >&2; exit 1; }

build=$(cd "${1:-$here/../build/amiga}" 2>/dev/null && pwd) || die "no build directory ${1:-$here/../build/amiga}"
tunetag=$build/c/tunetag
[[ -f $tunetag ]] || die "no $tunetag: build the amiga preset first"
[[ -x $build/elf2hunk ]] || die "no $build/elf2hunk: build the amiga preset first"
command -v hyperfine >/dev/null || die "hyperfine is not installed"

vamos=${TUNETAG_VAMOS:-}
if [[ -z $vamos && -f $build/CMakeCache.txt ]]; then
    vamos=$(sed -n 's/^TUNETAG_VAMOS:[A-Z]*=//p' "$build/CMakeCache.txt")
    [[ $vamos == *NOTFOUND ]] && vamos=
fi
[[ -n $vamos ]] || { [[ -x $build/vamos/bin/vamos ]] && vamos=$build/vamos/bin/vamos; } || true
[[ -n $vamos ]] || vamos=$(command -v vamos) || die "vamos is missing: set TUNETAG_VAMOS, build it into $build/vamos, or put it on PATH"
[[ -f $vamos ]] || die "vamos is not at $vamos"
python=${TUNETAG_VAMOS_PYTHON:-}
if [[ -z $python ]]; then
    if [[ -x $(dirname "$vamos")/vamos-python ]]; then
        python=$(dirname "$vamos")/vamos-python
    else
        python=$(head -n 1 "$vamos" | sed -n 's/^#! *//p')
    fi
fi
"$python" -c 'import amitools, machine68k' 2>/dev/null || die "[$python] cannot import amitools and machine68k"
launcher=$here/../tests/vamos_run.py

floor=$build/tests/fsuae/floor
helper=$build/tests/fsuae/tt-helper
[[ -f $floor && -f $helper ]] || die "no $floor or $helper: build the amiga preset with its tests"
command -v fs-uae >/dev/null || die "fs-uae (Debian's fs-uae) is not installed"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== hunks"
for program in "$tunetag" "$floor"; do
    # hunktool's exit status is 1 whether or not it could load the file.
    info=$("$python" -m amitools.tools.hunktool info "$program" 2>&1) || true
    grep -q TYPE_LOADSEG <<<"$info" || die "hunktool cannot load $program: $info"
    printf '  %s\n' "$(basename "$program")"
    sed -nE 's/^\s+#([0-9]+)\s+([A-Z]+)\s+size ([0-9a-f]+).*/\1 \2 \3/p' <<<"$info" |
        while read -r n kind size; do printf '    hunk %s %-4s %6d bytes\n' "$n" "$kind" $((16#$size)); done
    printf '    file        %6d bytes\n' "$(stat -c %s "$program")"
done

echo "== one run under vamos's instruction trace"
# trace PROGRAM NAME: the sample renamed to a name that is free or taken.
trace() {
    mkdir -p "$work/trace/songs"
    sh "$here/../samples/make-sample.sh" "$work/trace/songs/tune1"
    [[ $2 == taken ]] && printf 'mine' >"$work/trace/Sample Tune.dat"
    counts=$(cd "$work/trace" && "$python" "$here/amiga_trace.py" "$1" songs/tune1) ||
        die "the traced run of $1 failed: $counts"
    printf '  %s, the name %s\n' "$(basename "$1")" "$2"
    sed 's/^/    /' <<<"$counts"
    rm -rf "$work/trace"
}
trace "$tunetag" free
trace "$tunetag" taken
trace "$floor" free

mkdir "$work/run"
cd "$work/run"
sh "$here/../samples/make-sample.sh" "Sample Tune.dat"
echo "== stack"
stack=$("$python" "$here/amiga_stack.py" "$tunetag" "Sample Tune.dat") || die "the stack run failed: $stack"
printf '  %s\n' "$stack"

echo "== wall time per run under vamos"
hyperfine -N --warmup 3 --runs "${TUNETAG_BENCH_RUNS:-30}" \
    -n tunetag "$python $launcher $tunetag 'Sample Tune.dat'" \
    -n floor "$python $launcher $floor" 2>&1 | sed 's/^/  /'

echo "== the A500's own time per run, by the E-clock inside fs-uae, loaded from an FFS volume"
"$python" "$here/amiga_eclock.py" "$tunetag" "$helper" "$floor" "$here/../samples/sample.sid" ||
    die "the A500's time was not measured"

echo "== a drawer renamed through Execute on the A500, loaded from disk for every file and resident"
drawer=$("$python" "$here/../tests/fsuae/drawer.py" "$tunetag" "$helper") || die "the drawer test failed: $drawer"
grep '^drawer,' <<<"$drawer" | sed 's/^/  /'
[[ $(grep -c '^drawer,' <<<"$drawer") == 2 ]] || die "the drawer's times were not measured"
