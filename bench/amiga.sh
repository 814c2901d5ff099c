#!/bin/bash
# Measures the AmigaOS executable: the bytes of each hunk and of the file, the
# stack that a run uses of the shell's default 4,096 bytes, and vamos's wall
# time per run against the floor, a program that only returns 0 (moveq and
# rts), built the same way: linked with the same script, converted by the
# same elf2hunk, and run through the same launcher, all in one hyperfine run.
# A run is on a file that already bears its target name, so that every run
# makes the same calls.
#
# Usage: bench/amiga.sh [BUILD-DIRECTORY]   (default: build/amiga; vamos as
#        the tests find it, or TUNETAG_VAMOS_PYTHON)
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/amiga}" && pwd)
python=${TUNETAG_VAMOS_PYTHON:-$build/vamos/bin/vamos-python}
launcher=$here/../tests/vamos_run.py
tunetag=$build/c/tunetag
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '    .section .text.amiga_start, "ax"\n    .globl _start\n_start:\n    moveq #0, %%d0\n    rts\n' >"$work/floor.S"
m68k-linux-gnu-gcc-12 -m68000 -nostdlib -nostartfiles -static -Wl,--emit-relocs -Wl,--build-id=none \
    -Wl,-T,"$here/../cmake/amiga.ld" -o "$work/floor.elf" "$work/floor.S"
"$build/elf2hunk" "$work/floor.elf" "$work/floor"

echo "== hunks"
"$python" -m amitools.tools.hunktool info "$tunetag" | sed -nE 's/^\s+#([0-9]+)\s+([A-Z]+)\s+size ([0-9a-f]+).*/\1 \2 \3/p' |
    while read -r n kind size; do printf '  hunk %s %-4s %6d bytes\n' "$n" "$kind" $((16#$size)); done
printf '  file          %6d bytes (floor: %d)\n' "$(stat -c %s "$tunetag")" "$(stat -c %s "$work/floor")"

mkdir "$work/run"
cd "$work/run"
sh "$here/../samples/make-sample.sh" "Sample Tune.dat"
echo "== stack"
"$python" "$here/amiga_stack.py" "$tunetag" "Sample Tune.dat" | sed 's/^/  /'

echo "== wall time per run under vamos"
hyperfine -N --warmup 3 --runs "${TUNETAG_BENCH_RUNS:-30}" \
    -n tunetag "$python $launcher $tunetag 'Sample Tune.dat'" \
    -n floor "$python $launcher $work/floor" 2>&1 | sed 's/^/  /'
