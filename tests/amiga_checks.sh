#!/bin/bash
# Checks on the AmigaOS executable, one a run:
#   hunks        amitools' hunktool loads it as AmigaOS would, it holds a code
#                and a data hunk (and a BSS hunk only if it has BSS), the
#                version string is in the data hunk, and it is at most 4 KB;
#   lean         a rename that writes nothing makes the six dos.library calls
#                that it needs and no more, in at most the command's own
#                68000 instructions that its row allows (a limit no more
#                than a tenth above what it takes), with one Read even for a
#                short file whose title a NUL or a newline closes; one
#                whose name is taken, or that already bears its name, makes
#                no Rename;
#   stock_vamos  under vamos's own Rename, which replaces, exactly the rows of
#                the end-to-end table that need AmigaOS's rule fail, so those
#                rows test the command and not vamos;
#   release      tunetag.lha, beside the executable's folder, extracts with
#                lhasa to exactly the command, its Aminet readme (the same as
#                the one beside the archive) and the licence, and the
#                extracted command renames the sample tune under vamos.
#
# Usage: amiga_checks.sh CHECK TUNETAG   (TUNETAG_VAMOS_PYTHON, TUNETAG_RUNNER)
set -u
export LC_ALL=C
here=$(dirname "$0")
# shellcheck source=harness.sh
source "$here/harness.sh"
check=$1
tunetag=$2

pass() { printf 'ok   %s\n1 passed, 0 failed\n' "$check"; exit 0; }
fail() { printf 'FAIL %s: %s\n0 passed, 1 failed\n' "$check" "$1"; exit 1; }
skip() { printf 'skip %s: %s\n' "$check" "$1"; exit 77; }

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
    ((bytes <= 4096)) || fail "$bytes bytes, more than 4 KB"
    pass
    ;;
lean)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # case|the tune's file|its title field as a printf format, or the
    # sample's|the path given|the most instructions|the dos.library calls.
    # A path typed as its target ("bare") costs the look at the stored name,
    # which may differ in case; a free name costs no more than before.
    while IFS='|' read -r case file field path most want; do
        mkdir "$scratch/$case" "$scratch/$case/songs"
        if [[ $field == sample ]]; then
            sh "$here/../samples/make-sample.sh" "$scratch/$case/$file"
        else
            { psid_header; printf "$field"; } >"$scratch/$case/$file"
        fi
        [[ $case == taken ]] && printf 'mine' >"$scratch/$case/Sample Tune.dat"
        counts=$(cd "$scratch/$case" && "$TUNETAG_VAMOS_PYTHON" "$here/../bench/amiga_trace.py" "$tunetag" "$path") ||
            fail "the run failed: [$counts]"
        printf 'case: %s\n%s\n' "$case" "$counts"
        grep -qxF "dos.library calls: $want" <<<"$counts" || fail "$case: wanted [dos.library calls: $want]"
        n=$(sed -n 's/^instructions: //p' <<<"$counts")
        ((n > 0 && n <= most)) || fail "$case: $n instructions of its own, wanted 1 to $most"
        # A limit is pinned to its case: loosened, it would let the case
        # grow unseen, so it may lie at most a tenth above the count.
        ((most * 10 <= n * 11)) || fail "$case: the limit $most is more than a tenth above the $n instructions it takes"
    done <<'TABLE'
free|songs/tune1|sample|songs/tune1|2500|6 IsFileSystem Open Read Close Lock Rename
taken|songs/tune1|sample|songs/tune1|2500|9 IsFileSystem Open Read Close Lock Lock SameLock UnLock UnLock
own|Sample Tune.dat|sample|/own/Sample Tune.dat|3000|10 IsFileSystem Open Read Close Lock Lock SameLock Examine UnLock UnLock
bare|Sample Tune.dat|sample|Sample Tune.dat|2850|10 IsFileSystem Open Read Close Lock Lock SameLock Examine UnLock UnLock
short-nul|songs/tune1|Plain\0|songs/tune1|2250|6 IsFileSystem Open Read Close Lock Rename
short-newline|songs/tune1|Plain\nrest|songs/tune1|2250|6 IsFileSystem Open Read Close Lock Rename
TABLE
    [[ ! -e $scratch/free/songs/tune1 && -e "$scratch/free/Sample Tune.dat" ]] || fail "the sample was not renamed"
    [[ -e $scratch/taken/songs/tune1 ]] || fail "the sample was renamed onto a name that was taken"
    pass
    ;;
stock_vamos)
    out=$(TUNETAG_RUNNER="$TUNETAG_RUNNER --stock" bash "$here/end_to_end.sh" "$tunetag")
    failed=$(sed -n 's/^FAIL //p' <<<"$out" | sort | tr '\n' '|')
    want='file on another volume|'
    [[ $failed == "$want" ]] || fail "under stock vamos these rows failed: [$failed], wanted [$want]"
    pass
    ;;
release)
    build=$(cd "$(dirname "$tunetag")/.." && pwd)
    archive=$build/tunetag.lha
    [[ -e $archive ]] || skip "no $archive: jlha (jlha-utils) was missing at configure time"
    command -v lhasa >/dev/null || skip "lhasa is not installed"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir "$scratch/x" "$scratch/run"
    (cd "$scratch/x" && lhasa xq "$archive") || fail "lhasa cannot extract it"
    members=$(cd "$scratch/x" && find . -type f | sort | tr '\n' ' ')
    [[ $members == './tunetag/LICENSE ./tunetag/tunetag ./tunetag/tunetag.readme ' ]] ||
        fail "it holds [$members]"
    cmp -s "$scratch/x/tunetag/tunetag" "$tunetag" || fail "its command is not the one built"
    cmp -s "$scratch/x/tunetag/tunetag.readme" "$build/tunetag.readme" || fail "its readme is not the one beside it"
    readme=$scratch/x/tunetag/tunetag.readme
    for field in 'Short: .{1,40}' 'Author: .+' 'Uploader: .+' 'Type: util/cli' 'Version: 1\.0' \
                 'Architecture: m68k-amigaos >= 2\.0\.4'; do
        grep -qE "^${field%%:*}: +${field#*: }\$" "$readme" || fail "the readme has no line [$field]"
    done
    sh "$here/../samples/make-sample.sh" "$scratch/run/tune1"
    read -r -a runner <<<"$TUNETAG_RUNNER"
    output=$(cd "$scratch/run" && "${runner[@]}" "$scratch/x/tunetag/tunetag" tune1 2>&1) || fail "the extracted command failed: [$output]"
    [[ -z $output && -e "$scratch/run/Sample Tune.dat" && ! -e $scratch/run/tune1 ]] ||
        fail "the extracted command did not rename the sample: [$output]"
    pass
    ;;
*)
    fail "no check named $check"
    ;;
esac
