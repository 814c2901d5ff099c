#!/bin/bash
# Checks on the AmigaOS executable, one a run:
#   hunks        amitools' hunktool loads it as AmigaOS would, it holds a code
#                and a data hunk (and a BSS hunk only if it has BSS), the
#                version string is in the data hunk, and it is at most 8 KB;
#   stock_vamos  under vamos's own Rename, which replaces, exactly the rows of
#                the end-to-end table that need AmigaOS's rule fail, so those
#                rows test the command and not vamos.
#
# Usage: amiga_checks.sh CHECK TUNETAG   (TUNETAG_VAMOS_PYTHON, TUNETAG_RUNNER)
set -u
export LC_ALL=C
here=$(dirname "$0")
check=$1
tunetag=$2

pass() { printf 'ok   %s\n1 passed, 0 failed\n' "$check"; exit 0; }
fail() { printf 'FAIL %s: %s\n0 passed, 1 failed\n' "$check" "$1"; exit 1; }

case $check in
hunks)
    # hunktool's exit status is 1 whether or not it could load the file.
    info=$("$TUNETAG_VAMOS_PYTHON" -m amitools.tools.hunktool info "$tunetag" 2>&1)
    printf '%s\n' "$info"
    grep -q 'TYPE_LOADSEG' <<<"$info" || fail "hunktool cannot load it"
    grep -q 'RESULT_INVALID' <<<"$info" && fail "hunktool finds it malformed"
    kinds=$(grep -oE '^\s+#[0-9]+\s+[A-Z]+' <<<"$info" | awk '{print $2}' | tr '\n' ' ')
    [[ $kinds =~ ^CODE\ DATA\ (BSS\ )?$ ]] || fail "hunks are [$kinds], wanted code, data and perhaps BSS"
    # The version string's file offset lies in the data hunk's contents.
    read -r size start < <(sed -nE 's/.*DATA +size ([0-9a-f]+) .* data @([0-9a-f]+).*/\1 \2/p' <<<"$info")
    at=$(grep -abo '\$VER: Tunetag 1\.0 (05\.12\.00)' "$tunetag" | head -1 | cut -d: -f1)
    [[ -n $at ]] || fail "no version string"
    ((at >= 16#$start && at < 16#$start + 16#$size)) || fail "the version string is not in the data hunk"
    bytes=$(stat -c %s "$tunetag")
    ((bytes <= 8192)) || fail "$bytes bytes, more than 8 KB"
    pass
    ;;
stock_vamos)
    out=$(TUNETAG_RUNNER="$TUNETAG_RUNNER --stock" bash "$here/end_to_end.sh" "$tunetag")
    failed=$(sed -n 's/^FAIL //p' <<<"$out" | sort | tr '\n' '|')
    want='file on another volume|short file, .dat exists|target already exists|'
    [[ $failed == "$want" ]] || fail "under stock vamos these rows failed: [$failed], wanted [$want]"
    pass
    ;;
*)
    fail "no check named $check"
    ;;
esac
