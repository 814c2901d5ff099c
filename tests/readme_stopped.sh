#!/bin/bash
# The README check stopped partway leaves nothing behind: it is started as
# root in a session of its own, with a scratch parent of its own, and once
# its fresh system is made and the clone is in it, the whole process group
# gets a TERM, as a terminal's ^C or a CI runner's time limit gives it.
# Afterwards no process may work in the system or below the parent, nothing
# may be mounted there, and the parent must be empty. The control gives the
# group a KILL instead, which no clean-up survives: the look must find the
# fresh system and the README's blocks left in the parent, and nothing else.
#
# Usage: tests/readme_stopped.sh [control]   (as root, with what scripts/check-readme.sh needs)
set -u
export LC_ALL=C
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=harness.sh
source "$repo/tests/harness.sh"
[[ $(id -u) == 0 ]] || { echo "skip: the README check needs root"; exit 77; }

control=${1-}
parent=$(mktemp -d /tmp/tunetag-readme-stopped-XXXXXX)
log=$parent.log
TMPDIR=$parent setsid bash "$repo/scripts/check-readme.sh" root >"$log" 2>&1 </dev/null &
runner=$!
problems=()
wait_until 600 compgen -G "$parent/readme-root-*/root/tunetag/README.md" >/dev/null ||
    problems+=("the fresh system did not get its clone within 600 s: $(tail -n 3 "$log" | tr '\n' ' ')")
# Into the first step, which builds in the system.
sleep 10
kill "$([[ $control == control ]] && echo -KILL || echo -TERM)" -- "-$runner"
wait_until 120 bash -c '! kill -0 "$1" 2>/dev/null' _ "$runner" || problems+=("the check had not ended 120 s after the TERM")
wait "$runner" 2>/dev/null
# What is left, by the kernel's lists.
sleep 1
for p in /proc/[0-9]*; do
    [[ $(readlink "$p/root" 2>/dev/null) == "$parent"/* || $(readlink "$p/cwd" 2>/dev/null) == "$parent"* ]] &&
        problems+=("process ${p#/proc/} is left: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)")
done
grep -q " $parent/" /proc/self/mountinfo && problems+=("mounts are left: $(grep " $parent/" /proc/self/mountinfo | awk '{ print $5 }' | tr '\n' ' ')")
left=$(ls -A "$parent")
[[ -z $left ]] || problems+=("the scratch parent holds: $(tr '\n' ' ' <<<"$left")")
if [[ $control == control ]]; then
    # Exactly the one thing that only a clean-up would have removed.
    if ((${#problems[@]} == 1)) && [[ ${problems[0]} =~ ^the\ scratch\ parent\ holds:\ check-readme-[A-Za-z0-9]+\ readme-root-[A-Za-z0-9]+\ $ ]]; then
        report "the README check killed leaves its fresh system, and only that"
    else
        report "the README check killed leaves its fresh system, and only that" "it left:" ${problems[@]+"${problems[@]}"}
    fi
else
    report "the README check stopped partway leaves nothing" ${problems[@]+"${problems[@]}"}
fi
# Whatever it left goes, so that a failure here leaves nothing either.
for p in /proc/[0-9]*; do
    [[ $(readlink "$p/root" 2>/dev/null) == "$parent"/* ]] && kill -KILL "${p#/proc/}" 2>/dev/null
done
grep -q " $parent/" /proc/self/mountinfo || rm -rf "$parent" "$log"
summary
