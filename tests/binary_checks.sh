#!/bin/bash
# Checks on the built executable itself, one a run:
#   version    the version string is in its data;
#   libraries  it needs the C library alone at run time (on Windows: system
#              DLLs alone, so that it runs with no DLL beside it);
#   heap       a run allocates no heap (in a static build: no allocator is
#              linked in at all, since valgrind cannot see into one);
#   static     it has no dynamic section and no program interpreter;
#   closed_before_rename
#              the tune is closed before it is renamed, since SMB refuses
#              to rename an open file: strace shows the close of its
#              descriptor before renameat2;
#   calls      the title comes from one positioned read at the file's start,
#              with no seek, even from a short file whose title a NUL or a
#              newline closes, and a file that already bears its name is
#              not renamed at all: strace's record of the calls on the tune.
# A check that this host cannot make says why and exits 77, which CTest counts
# as skipped.
#
# Usage: binary_checks.sh CHECK TUNETAG
set -u
export LC_ALL=C
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"

check=$1
tunetag=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
read -r -a runner <<<"${TUNETAG_RUNNER-}"

pass() { printf 'ok   %s\n1 passed, 0 failed\n' "$check"; exit 0; }
fail() { printf 'FAIL %s: %s\n0 passed, 1 failed\n' "$check" "$1"; exit 1; }
skip() { printf 'skip %s: %s\n' "$check" "$1"; exit 77; }

sanitized() { [[ ${TUNETAG_CHECK_RUNTIME-1} != 1 ]]; }
readelf=${TUNETAG_READELF:-readelf}
is_elf() { [[ $(head -c 4 "$tunetag" | od -An -c | tr -d ' ') == '177ELF' ]]; }
# An ELF executable without a program interpreter is linked statically.
is_static() { is_elf && ! "$readelf" -lW "$tunetag" | grep -q INTERP; }

case $check in
closed_before_rename)
    ((${#runner[@]} == 0)) || skip "strace cannot follow a program under ${runner[0]}"
    command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
    dir=$(mktemp -d "$PWD/closed-before-rename-XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    { psid_header; printf 'Sample Tune\0'; } >"$dir/tune"
    # LeakSanitizer cannot run under ptrace.
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=0 strace -qq -o trace -e trace=open,openat,renameat2,close "$tunetag" tune) ||
        fail "the run failed"
    [[ -e "$dir/Sample Tune.dat" ]] || fail "the tune was not renamed"
    opened=$(grep -nE '^open(at)?\(.*"tune", .*\) = [0-9]+$' "$dir/trace" | head -1)
    [[ -n $opened ]] || fail "no open of the tune in the trace"
    fd=${opened##* = }
    opened=${opened%%:*}
    renamed=$(grep -n '^renameat2(' "$dir/trace" | head -1 | cut -d: -f1)
    closed=$(awk -v from="$opened" -v fd="$fd" 'NR > from && index($0, "close(" fd ")") == 1 { print NR; exit }' "$dir/trace")
    [[ -n $renamed && -n $closed ]] || fail "no renameat2, or no close of descriptor $fd"
    ((closed < renamed)) || fail "descriptor $fd was still open at the rename"
    pass
    ;;
calls)
    ((${#runner[@]} == 0)) || skip "strace cannot follow a program under ${runner[0]}"
    command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null || skip "strace cannot trace here"
    dir=$(mktemp -d "$PWD/calls-XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    problems=()
    # case|file|argument|the title field as a printf format (the file ends
    # there)|the new name|the calls on the tune, in order
    while IFS='|' read -r name file argument field target want; do
        rm -rf "$dir/case" && mkdir "$dir/case"
        { psid_header; printf "$field"; } >"$dir/case/$file"
        (cd "$dir/case" && ASAN_OPTIONS=detect_leaks=0 strace -qq -o ../trace \
            -e trace=open,openat,read,pread64,lseek,rename,renameat,renameat2,link,linkat "$tunetag" "$argument") ||
            problems+=("$name: the run failed")
        # The loader reads the C library through the descriptor that the
        # tune gets later, so only the calls after the tune's open count.
        opened=$(grep -nE '^open(at)?\(.*"'"$argument"'", .*\) = [0-9]+$' "$dir/trace" | head -1)
        fd=${opened##* = }
        got=$(awk -v from="${opened%%:*}" -v fd="$fd" 'NR > from && (index($0, "(" fd ",") || /^(rename|link)/) {
            sub(/\(.*/, ""); printf "%s ", $0 }' "$dir/trace")
        [[ $got == "$want " ]] || problems+=("$name: calls [$got], wanted [$want ]")
        printf -v target "$target"
        [[ -e "$dir/case/$target" ]] || problems+=("$name: no $target afterwards")
    done <<'TABLE'
a rename|tune|tune|Sample Tune\0%040d|Sample Tune.dat|pread64 renameat2
already bears its name|Sample Tune.dat|Sample Tune.dat|Sample Tune\0%040d|Sample Tune.dat|pread64
short file closed by a NUL|tune|tune|Plain\0|Plain.dat|pread64 renameat2
short file closed by a newline|tune|tune|Plain\nrest|Plain\n.dat|pread64 renameat2
TABLE
    ((${#problems[@]} == 0)) && pass
    fail "${problems[*]}"
    ;;
version)
    grep -aq '\$VER: Tunetag 1\.0 (05\.12\.00)' "$tunetag" && pass
    fail "not found in $tunetag"
    ;;
libraries)
    sanitized && skip "this build brings sanitizer run-time libraries"
    if [[ $(head -c 2 "$tunetag") == MZ ]]; then
        objdump=${TUNETAG_OBJDUMP:-objdump}
        command -v "$objdump" >/dev/null || skip "no objdump"
        dlls=$("$objdump" -p "$tunetag" | sed -n 's/.*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
        [[ -n $dlls && $dlls =~ ^((KERNEL32|MSVCRT|SHELL32)\.DLL )+$ ]] && pass
        fail "it needs: $dlls"
    fi
    is_elf || skip "not an ELF executable"
    command -v "$readelf" >/dev/null || skip "no readelf"
    needed=$("$readelf" -d "$tunetag" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
    [[ $needed =~ ^(libc\.so\.[0-9]+ )?$ ]] && pass
    fail "it needs: $needed"
    ;;
heap)
    sanitized && skip "this build brings sanitizer run-time libraries"
    if is_static; then
        nm=${TUNETAG_NM:-nm}
        symbols=$("$nm" "$tunetag" 2>/dev/null) || skip "no symbol table in $tunetag"
        allocators=$(awk '$3 ~ /^(malloc|calloc|realloc|aligned_alloc|posix_memalign)$/ { print $3 }' <<<"$symbols" | tr '\n' ' ')
        [[ -z $allocators ]] && pass
        fail "a static binary with an allocator linked in: $allocators"
    fi
    ((${#runner[@]} == 0)) || skip "valgrind cannot look inside ${runner[0]}"
    command -v valgrind >/dev/null || skip "no valgrind"
    dir=$(mktemp -d "$PWD/heap-XXXXXX")
    trap 'rm -rf "$dir"' EXIT
    { psid_header; printf 'Heap Tune\0'; } >"$dir/tune"
    report=$(cd "$dir" && valgrind "$tunetag" tune 2>&1 >/dev/null)
    [[ -e "$dir/Heap Tune.dat" ]] || fail "the run under valgrind did not rename"
    grep -q 'total heap usage: 0 allocs' <<<"$report" && pass
    fail "$(grep 'heap usage' <<<"$report")"
    ;;
static)
    dynamic=$("$readelf" -dW "$tunetag" 2>&1)
    [[ $dynamic == *"no dynamic section"* ]] || fail "it has a dynamic section"
    is_static || fail "it names a program interpreter"
    pass
    ;;
*)
    fail "no such check"
    ;;
esac
