#!/bin/bash
# Power cuts in the middle of a collection renamed in turn, on each file
# system that SD cards, sticks and disks carry, in the machine that boots
# Debian's kernel: the volume is made and filled with an archive of tunes,
# then mounted through dm-log-writes, which logs every write of the run in
# order, and tests/power_cut.py replays the log over the volume as it was,
# cut at many moments, and judges each cut as the user would find it.
#
# Usage: power_cut.sh TUNETAG [FS...]   (as root; FS of vfat exfat ext4 xfs btrfs f2fs;
#        TUNETAG_CUT_TUNES (600) tunes, TUNETAG_CUTS (61) cuts each)
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"
tunetag=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
wanted=("$@")
((${#wanted[@]})) || wanted=(vfat exfat ext4 xfs btrfs f2fs)

if [[ $(id -u) != 0 ]]; then
    echo "skip: the machine and its volumes need root"
    exit 77
fi
if [[ ${TUNETAG_MACHINE-} != debian-kernel ]]; then
    if ! why=$(bash "$here/debian_kernel.sh" --prepare 2>&1); then
        [[ ${CI-} == true ]] || { echo "skip: no machine with Debian's kernel: $why"; exit 77; }
        echo "FAIL the machine: $why"
        echo "0 passed, 1 failed, 0 skipped"
        exit 1
    fi
    bash "$here/debian_kernel.sh" bash "$here/power_cut.sh" "$tunetag" "${wanted[@]}" &
    machine=$!
    trap 'trap "" TERM INT HUP; kill -TERM "$machine" 2>/dev/null; wait "$machine"; exit 143' TERM INT HUP
    wait "$machine"
    exit
fi

tunes=${TUNETAG_CUT_TUNES:-600}
cuts=${TUNETAG_CUTS:-61}
modprobe -a loop dm-log-writes vfat exfat xfs btrfs f2fs 2>/dev/null
top=$(mktemp -d)
devices=()
take_down() {
    umount "$top/mnt" 2>/dev/null
    dmsetup remove --noudevsync "tunetag-cut-$$" 2>/dev/null
    local d
    for d in ${devices[@]+"${devices[@]}"}; do losetup -d "$d" 2>/dev/null; done
    devices=()
}
trap 'take_down; rm -rf "$top"' EXIT
trap 'exit 143' TERM INT HUP

# mkfs FS IMAGE: a fresh volume, of the smallest size that each takes.
make_volume() {
    case $1 in
    vfat) truncate -s 128M "$2" && mkfs.vfat -F 32 "$2" ;;
    exfat) truncate -s 128M "$2" && mkfs.exfat "$2" ;;
    ext4) truncate -s 128M "$2" && mkfs.ext4 -q -F "$2" ;;
    xfs) truncate -s 320M "$2" && mkfs.xfs -q -f "$2" ;;
    btrfs) truncate -s 128M "$2" && mkfs.btrfs -q -f "$2" ;;
    f2fs) truncate -s 128M "$2" && mkfs.f2fs -q -f "$2" ;;
    esac
}
# As desktops mount a stick for the user who plugs it in.
options() { case $1 in vfat) echo flush,umask=0 ;; exfat) echo umask=0 ;; *) echo defaults ;; esac; }

one() {
    local fs=$1 w=$top/$1 data log
    mkdir -p "$w" "$top/mnt"
    make_volume "$fs" "$w/data.img" >"$w/mkfs.log" 2>&1 || { report "$fs: set-up" "mkfs: $(tail -n 2 "$w/mkfs.log")"; return; }
    truncate -s 2G "$w/log.img"
    data=$(losetup -f --show "$w/data.img") && devices+=("$data") &&
        log=$(losetup -f --show "$w/log.img") && devices+=("$log") || { report "$fs: set-up" "no loop device"; return; }
    mount -t "$fs" -o "$(options "$fs")" "$data" "$top/mnt" && python3 "$here/power_cut.py" populate "$top/mnt" "$tunes" &&
        umount "$top/mnt" || { report "$fs: set-up" "the archive could not be put on the volume"; take_down; return; }
    cp --sparse=always "$w/data.img" "$w/base.img"
    # The machine has no udev: the node is made here.
    dmsetup create --noudevsync "tunetag-cut-$$" --table "0 $(blockdev --getsz "$data") log-writes $data $log" &&
        dmsetup mknodes "tunetag-cut-$$" &&
        mount -t "$fs" -o "$(options "$fs")" "/dev/mapper/tunetag-cut-$$" "$top/mnt" ||
        { report "$fs: set-up" "dm-log-writes could not be mounted"; take_down; return; }
    local start=$SECONDS
    (cd "$top/mnt/named" && find ../incoming -type f -name '*.sid' -exec "$tunetag" {} \;)
    local took=$((SECONDS - start))
    umount "$top/mnt" && dmsetup remove --noudevsync "tunetag-cut-$$" || { report "$fs: set-up" "the log could not be closed"; take_down; return; }
    take_down
    echo "     $fs: $tunes tunes renamed in turn in $took s"
    local out
    out=$(python3 "$here/power_cut.py" check "$w/log.img" "$w/base.img" "$w/data.img" "$fs" "$cuts" "$tunes" 2>&1)
    printf '%s\n' "$out" | grep -E '^(ok  |FAIL|     )'
    local ok failed
    ok=$(grep -c '^ok  ' <<<"$out")
    failed=$(grep -c '^FAIL' <<<"$out")
    passes=$((passes + ok))
    failures=$((failures + failed))
    ((ok + failed > 0)) || report "$fs: the cuts" "the check ended without a verdict:" "$(tail -n 5 <<<"$out")"
    rm -rf "$w"
}

for fs in "${wanted[@]}"; do one "$fs"; done
summary
