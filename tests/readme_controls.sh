#!/bin/bash
# The README check's negative controls: it runs on copies of the README
# with a fault each, and must fail with exactly the failures that the fault
# shows, each for its reason. A Quick start that fails, as root and as a
# user; and, as root, a Quick start that lists nothing, beside a removal
# line for the static build that leaves its manual page; and, as root, a
# trial of one folder of the collection beside an undo of no log. They run
# at once.
#
# Usage: tests/readme_controls.sh   (as root, with what scripts/check-readme.sh needs)
set -u
export LC_ALL=C
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=harness.sh
source "$repo/tests/harness.sh"
[[ $(id -u) == 0 ]] || { echo "skip: the README check needs root"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name|the edits, OLD=>NEW (printf escapes), ;; between them|--only|who|the failures it must
# give, ;; between them|what the check's log must say for them (!TEXT: must
# not say), ;; between them
rows=$(cat <<'TABLE'
a Quick start that fails|```sh\ncmake --preset default -DTUNETAG_BUILD_TESTS=OFF=>```sh\nfalse\ncmake --preset default -DTUNETAG_BUILD_TESTS=OFF|quickstart|root user|FAIL root: the Quick start;;FAIL user: the Quick start|the step ended with status 1;;!no Sample Tune.dat listed
a Quick start that lists nothing, and a removal that leaves the manual page|; ls -l "$d"; rm -r "$d")=>; rm -r "$d");;~/.local/share/man/man1/tunetag.1.gz ~/.local/share/man/man1/tunetag-collection.1.gz=>~/.local/share/man/man1/tunetag-collection.1.gz|quickstart,static|root|FAIL root: the Quick start;;FAIL root: removing it: rm -r ~/.local/bin/tunetag ~/.local/bin/tunetag-collection ~/.local/share/man/manN/tunetag-collection.N.gz ~/.local/share/doc/tunetag|no Sample Tune.dat listed;;/man1/tunetag.1.gz is left
a trial of one folder of the collection, and an undo of no log|tunetag-collection --trial ~/tunes/incoming ~/tunes/named=>tunetag-collection --trial ~/tunes/incoming/d000 ~/tunes/named;;tunetag-collection --undo ~/tunes/renames.log=>tunetag-collection --undo /dev/null \x7c\x7c true|quickstart,static,collection,undo|root|FAIL root: tunetag-collection with the static build: its trial renames nothing and tells the run, which renames as the rule says;;FAIL root: tunetag-collection's undo, which puts back the collection byte for byte|no line [would rename: ;;the undo did not put back the collection as it was
TABLE
)

pids=() names=()
i=0
while IFS='|' read -r name edits only who _ _; do
    i=$((i + 1))
    cp "$repo/README.md" "$work/$i.md"
    problems=()
    while IFS= read -r pair; do
        [[ -n $pair ]] || continue
        old=${pair%%=>*} new=${pair#*=>}
        cp "$work/$i.md" "$work/current.md"
        python3 - "$work/current.md" "$work/$i.md" "$(printf '%b' "$old")" "$(printf '%b' "$new")" <<'EOF' ||
import sys
text = open(sys.argv[1], encoding="utf-8").read()
if sys.argv[3] not in text:
    sys.exit("the README no longer has [%s]" % sys.argv[3])
open(sys.argv[2], "w", encoding="utf-8").write(text.replace(sys.argv[3], sys.argv[4], 1))
EOF
            problems+=("its edit no longer applies")
    done < <(sed 's/;;/\n/g' <<<"$edits")
    if ((${#problems[@]})); then
        report "$name" "${problems[@]}"
        continue
    fi
    # shellcheck disable=SC2086
    bash "$repo/scripts/check-readme.sh" --readme "$work/$i.md" --only "$only" $who >"$work/$i.log" 2>&1 &
    pids[i]=$!
done <<<"$rows"

i=0
while IFS='|' read -r name _ _ _ given reasons; do
    i=$((i + 1))
    [[ -n ${pids[i]-} ]] || continue
    wait "${pids[i]}"
    status=$?
    sed 's/^/     /' "$work/$i.log"
    mapfile -t wanted < <(sed 's/;;/\n/g' <<<"$given")
    problems=()
    verdict=$(bash "$repo/tests/control_check.sh" "$status" "$work/$i.log" "${wanted[@]}") || problems+=("$verdict")
    while IFS= read -r reason; do
        if [[ $reason == !* ]]; then
            ! grep -qF -- "${reason#!}" "$work/$i.log" || problems+=("its log says [${reason#!}]")
        elif [[ -n $reason ]]; then
            grep -qF -- "$reason" "$work/$i.log" || problems+=("its log does not say [$reason]")
        fi
    done < <(sed 's/;;/\n/g' <<<"$reasons")
    report "the README check fails on $name" ${problems[@]+"${problems[@]}"}
done <<<"$rows"
summary
