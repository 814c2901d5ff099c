#!/bin/bash
# The README's whole-collection loop for Windows, in cmd, run as typed at
# wine's cmd over a small generated collection: titles that several files
# share, a title with ":" and a file that is no tune. Afterwards every target
# name holds the bytes of one of the files that claimed it, every other file
# is unchanged at its old path, and no file's bytes are lost.
#
# Usage: windows_collection.sh TUNETAG.EXE   (TUNETAG_RUNNER: the wine runner)
set -u
export LC_ALL=C
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"
tunetag=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
read -r -a runner <<<"${TUNETAG_RUNNER-}"
work=$(mktemp -d "$PWD/collection-XXXXXX")
trap 'rm -rf "$work"' EXIT
dos() { printf 'Z:%s' "${1//\//\\}"; }

# tune PATH TITLE: a tune whose bytes are its own, through its path.
tune() { mkdir -p "$(dirname "$1")"; { psid_header; printf '%s' "$2"; head -c 32 /dev/zero; printf '%s' "$1"; } >"$1"; }
cd "$work"
tune incoming/a/1.sid Intro
tune incoming/b/2.sid Intro
tune incoming/b/c/3.sid Intro
tune incoming/4.sid Theme
tune incoming/a/5.sid Theme
tune incoming/6.sid Work:Song
for i in 7 8 9 10; do tune "incoming/c/$i.sid" "Song $i"; done
printf 'not a tune\n' >incoming/notes.txt
before=$(contents)
mkdir named

# WINEPATH puts the command on cmd's PATH, as the README's install does.
line="for /r \"$(dos "$work/incoming")\" %f in (*.sid) do tunetag \"%f\""
(cd named && printf '%s\r\nexit\r\n' "$line" | WINEPATH=$(dos "$(dirname "$tunetag")") "${runner[@]}" cmd >/dev/null 2>&1)

problems=()
[[ $(contents) == "$before" ]] || problems+=("the bytes of the files changed, or some were lost")
# Each shared title went to exactly one of its claimants; the rest kept theirs.
claimed() { # TITLE FILE...
    local title=$1 winners=0
    shift
    [[ -f "named/$title.dat" ]] || problems+=("no $title.dat")
    for f in "$@"; do
        if [[ -e incoming/$f ]]; then continue; fi
        winners=$((winners + 1))
        grep -aq "incoming/$f" "named/$title.dat" || problems+=("$title.dat does not hold $f's bytes")
    done
    ((winners == 1)) || problems+=("$winners files left incoming for $title.dat")
}
claimed Intro a/1.sid b/2.sid b/c/3.sid
claimed Theme 4.sid a/5.sid
for i in 7 8 9 10; do claimed "Song $i" "c/$i.sid"; done
[[ -e incoming/6.sid && -e incoming/notes.txt ]] || problems+=("the title with ':' or the file that is no tune moved")
got=$(cd named && ls | tr '\n' '|')
[[ $got == 'Intro.dat|Song 10.dat|Song 7.dat|Song 8.dat|Song 9.dat|Theme.dat|' ]] || problems+=("named holds [$got]")
report "cmd collection loop" ${problems[@]+"${problems[@]}"}
summary
