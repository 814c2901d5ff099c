#!/bin/bash
# The file-system layer's collection judge, tests/fs_collection.py, fed the
# command and commands that leave what a faulty command or file system
# would: each must get its verdict, and every problem it names must be the
# one that its fault shows.
#
# Usage: fs_collection_test.sh TUNETAG
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"
tunetag=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case|what the command does, run in the folder of named tunes with the
# tune's path as $1|the verdict|the problem that it must name, and that
# every other it names must match (an extended pattern; - for none).
# libfuse's second name of a tune is a link to it under .fuse_hidden; an
# empty claim or a copy hidden so is not.
while IFS='|' read -r name body verdict pattern; do
    printf '#!/bin/sh\n%s\n' "$body" >"$work/command"
    chmod +x "$work/command"
    mkdir "$work/run"
    out=$(cd "$work/run" && T=$tunetag python3 "$here/fs_collection.py" "$work/command" 40 2>&1)
    problems=()
    line=$(grep -E '^(ok  |FAIL) collection of ' <<<"$out")
    [[ $line == "$verdict"* ]] || problems+=("the verdict was [$line], wanted [$verdict]")
    named=$(grep '^     ' <<<"$out" | sed 's/^     //')
    if [[ $pattern == - ]]; then
        [[ -z $named ]] || problems+=("it named problems: $(head -n 3 <<<"$named")")
    else
        wanted=${pattern%%;*}
        grep -qE -- "$wanted" <<<"$named" || problems+=("it did not name [$wanted]: $(head -n 3 <<<"$named")")
        others=$(grep -vE -- "${pattern#*;}" <<<"$named")
        [[ -z $others ]] || problems+=("it named what the fault does not show: $(head -n 3 <<<"$others")")
    fi
    report "$name" ${problems[@]+"${problems[@]}"}
    rm -rf "$work/run"
done <<'TABLE'
the command|exec "$T" "$1"|ok  |-
libfuse's second name of a tune, left hidden|ln "$1" .fuse_hidden$$ && exec "$T" "$1"|ok  |-
nothing renamed|exit 0|FAIL|was not renamed to the free name;was not renamed to the free name
an empty claim left hidden|"$T" "$1"; : >.fuse_hidden$$|FAIL|holds 0 bytes that no file held;multiset of file contents changed|holds 0 bytes that no file held|^0 contents are gone
a copy of the tune left hidden|cp "$1" .fuse_hidden$$ && exec "$T" "$1"|FAIL|held by 2 files, not 1;multiset of file contents changed|held by 2 files, not 1|^0 contents are gone
a copy of the tune left under another name|cp "$1" copy$$ && exec "$T" "$1"|FAIL|held by 2 files, not 1;multiset of file contents changed|held by 2 files, not 1|^0 contents are gone
TABLE
summary
