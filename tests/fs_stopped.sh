#!/bin/bash
# The file-system layer stopped partway leaves nothing behind: no mount, no
# loop device, no process and no scratch folder. Each row starts the layer
# on one set-up, in a session of its own and with a scratch parent of its
# own, stops it once the set-up is mounted and its cases under way, and
# then looks for what is left. A TERM to the whole process group, as a
# terminal's ^C or a CI runner's time limit gives it, must leave nothing by
# itself, in the machine that boots Debian's kernel too (no QEMU, virtiofsd
# or share left); a KILL to the runner alone leaves what only
# `filesystems.sh --clean` then takes down, and so does a KILL to the whole
# group, which leaves the set-up no time of its own. The control kills the runner and
# looks at once, without the clean-up: the look must find exactly a mount,
# a loop device, a process and the scratch folder, and the clean-up after it
# leaves nothing.
#
# Usage: fs_stopped.sh TUNETAG   (as root)
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"
tunetag=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")

if [[ $(id -u) != 0 ]]; then
    echo "skip: mounting file systems needs root"
    exit 77
fi

# left PARENT: one line for each kind of thing that a run left below
# PARENT, sorted, with what it is; nothing when it left nothing.
left() {
    local parent=$1/ p cwd args found=()
    while read -r _ _ _ _ m _; do
        [[ $m == "$parent"* ]] && found+=("mount $m")
    done </proc/self/mountinfo
    while read -r name file; do
        [[ $file == "$parent"* ]] && found+=("loop device $name")
    done < <(losetup -nlO NAME,BACK-FILE)
    for p in /proc/[0-9]*; do
        [[ ${p#/proc/} == "$$" || ${p#/proc/} == "$BASHPID" ]] && continue
        cwd=$(readlink "$p/cwd" 2>/dev/null)
        mapfile -d '' args 2>/dev/null <"$p/cmdline" || continue
        [[ $cwd/ == "$parent"* || " ${args[*]-} " == *"$parent"* ]] && found+=("process ${p#/proc/} ${args[*]-}")
    done
    for p in "$parent"*; do
        [[ -e $p ]] && found+=("scratch folder $p")
    done
    ((${#found[@]})) && printf '%s\n' "${found[@]}" | sort
}
kinds() { sed -E 's/^(mount|loop device|process|scratch folder) .*/\1/' | sort -u | tr '\n' ',' | sed 's/,$//'; }

# until_gone PARENT SECONDS: waits until no process works below PARENT.
until_gone() {
    local end=$((SECONDS + $2))
    while left "$1" | grep -q '^process '; do
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}

# row NAME SETUP STOP WANT: the layer on SETUP, stopped by STOP (group:
# TERM to its process group; runner: KILL to the runner, then the layer's
# clean-up; group-kill: KILL to the whole group, then the clean-up; control:
# KILL to the runner, and the look at once), and WANT,
# the kinds of things that the look must find (none, or a list).
row() {
    local name=$1 fs=$2 stop=$3 want=$4 parent log runner problems=() got
    parent=$(mktemp -d /tmp/tunetag-stopped-XXXXXX)
    log=$parent.log
    TMPDIR=$parent CI=true setsid bash "$here/filesystems.sh" "$tunetag" "$fs" >"$log" 2>&1 </dev/null &
    runner=$!
    # Partway: the set-up is mounted and its end-to-end rows have begun; in
    # the machine, whose cases come back when it is done, it has booted.
    if [[ $fs == kernel-* ]]; then
        wait_until 120 pgrep -f "qemu-system.*$parent" >/dev/null ||
            problems+=("the machine did not start: $(tail -n 3 "$log" | tr '\n' ' ')")
        sleep 10
    elif ! wait_until 60 grep -q "^ok   $fs: a free name is claimed" "$log"; then
        problems+=("the set-up did not get under way: $(tail -n 3 "$log" | tr '\n' ' ')")
    fi
    sleep 0.5
    case $stop in
    group)
        kill -TERM -- "-$runner"
        until_gone "$parent" 120 || problems+=("the run still worked after 120 s")
        kill -0 "$runner" 2>/dev/null && problems+=("the runner had not ended after 120 s") && kill -KILL "$runner"
        wait "$runner"
        ;;
    runner | control)
        kill -KILL "$runner"
        wait "$runner" 2>/dev/null
        ;;
    group-kill)
        # No take-down of the set-up's own runs: what it mounted and
        # attached is the clean-up's alone.
        kill -KILL -- "-$runner"
        wait "$runner" 2>/dev/null
        ;;
    esac
    [[ $stop == runner || $stop == group-kill ]] && { TMPDIR=$parent bash "$here/filesystems.sh" --clean >>"$log" 2>&1 ||
        problems+=("the clean-up failed: $(tail -n 2 "$log" | tr '\n' ' ')"); }
    got=$(left "$parent")
    [[ $(kinds <<<"$got") == "${want#none}" ]] ||
        problems+=("it left [$(kinds <<<"$got")], wanted [${want#none}]:" "$(head -n 8 <<<"$got")")
    if [[ $stop == control ]]; then
        TMPDIR=$parent bash "$here/filesystems.sh" --clean >>"$log" 2>&1
        got=$(left "$parent")
        [[ -z $got ]] || problems+=("the clean-up after the control left:" "$(head -n 8 <<<"$got")")
    fi
    report "$name" ${problems[@]+"${problems[@]}"}
    scrub "$parent"
    rm -f "$log"
}

# scrub PARENT: whatever a row left below PARENT taken away by this test's
# own means, so that a layer that fails here leaves nothing either.
scrub() {
    local line
    while read -r kind line; do
        case $kind in
        process) kill -KILL "${line%% *}" 2>/dev/null ;;
        esac
    done < <(left "$1" | sed 's/^loop device /loop /; s/^scratch folder /scratch /')
    while read -r _ _ _ _ m _; do
        [[ $m == "$1"/* ]] && echo "$m"
    done </proc/self/mountinfo | sort -r | while read -r m; do umount -l "$m"; done
    while read -r name file; do
        [[ $file == "$1"/* ]] && losetup -d "$name"
    done < <(losetup -nlO NAME,BACK-FILE)
    rm -rf "$1"
}

# name | set-up | how it is stopped | what is left
while IFS='|' read -r name fs stop want; do
    row "$name" "$fs" "$stop" "$want"
done <<'ROWS'
TERM to the group, on a FUSE daemon that leaves the group|unionfs-fuse|group|none
TERM to the group, on a FUSE daemon and a server of the group|rclone-sftp-off|group|none
KILL to the runner, then the clean-up|unionfs-fuse|runner|none
KILL to the runner, then the clean-up, with a server|rclone-sftp-off|runner|none
KILL to the group, then the clean-up, which alone detaches the loop device|exfat|group-kill|none
KILL to the runner and no clean-up, the control|unionfs-fuse|control|loop device,mount,process,scratch folder
TERM to the group, in the machine that boots Debian's kernel|kernel-vfat|group|none
ROWS
summary
