#!/bin/bash
# The README's whole-collection line for Windows, in cmd, taken from the
# README and run as typed at wine's cmd, with %USERPROFILE% a folder of the
# test's, over a small generated collection: titles that several files
# share, a title with ":" and a file that is no tune. Afterwards every target
# name holds the bytes of one of the files that claimed it, every other file
# is unchanged at its old path, and no file's bytes are lost. Where the
# folder of named tunes cannot be made, the line renames nothing.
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
readme=$(dirname "$0")/../README.md
line=$(awk '/^```bat$/ { getline; print; exit }' "$readme")
[[ $line == *'tunetag "%f"'* ]] || { report "the README's cmd line" "no cmd line in $readme"; summary; exit; }
line=${line//%USERPROFILE%/$(dos "$work")}
cd "$work"
tune tunes/incoming/a/1.sid Intro
tune tunes/incoming/b/2.sid Intro
tune tunes/incoming/b/c/3.sid Intro
tune tunes/incoming/4.sid Theme
tune tunes/incoming/a/5.sid Theme
tune tunes/incoming/6.sid Work:Song
for i in 7 8 9 10; do tune "tunes/incoming/c/$i.sid" "Song $i"; done
printf 'not a tune\n' >tunes/incoming/notes.txt
# run_line: the line at cmd, from the test's folder. WINEPATH puts the
# command on cmd's PATH, as the README's install does.
run_line() { printf '%s\r\nexit\r\n' "$line" | WINEPATH=$(dos "$(dirname "$tunetag")") "${runner[@]}" cmd >/dev/null 2>&1; }

# Where tunes\named is a file, the folder cannot be made: nothing moves.
# Windows' cmd runs nothing after && once cd has failed; wine's runs it, so
# there the case can only be skipped, saying so.
name="cmd line, where its folder cannot be made: nothing renamed"
if printf 'cd /d Z:\\no-such-folder-%s && echo went on\r\nexit\r\n' "$$" | "${runner[@]}" cmd 2>/dev/null | grep -qE '(^|>)went on'; then
    skip "$name" "wine's cmd runs what follows && after a cd that fails, as Windows' does not"
else
    printf 'a file\n' >tunes/named
    listed() { find . -printf '%p %s\n' | sort; }
    was=$(listed)
    run_line
    [[ $(listed) == "$was" ]] && report "$name" ||
        report "$name" "the tree changed: $(diff <(echo "$was") <(listed) | head -n 5 | tr '\n' ' ')"
    rm tunes/named
fi

cd tunes
before=$(contents)
cd ..
run_line
cd tunes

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
report "cmd collection line" ${problems[@]+"${problems[@]}"}
summary
