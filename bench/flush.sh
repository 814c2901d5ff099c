#!/bin/bash
# What writing each rename through to the medium costs on FAT and exFAT: the
# collection in turn, ms per tune, in the machine that boots Debian's
# kernel, on images in its memory, each run on a fresh volume, with an
# empty program run the same way (the floor), the command, and the command
# through the tests' wrapper twice: with every fsync answered without being
# made (as it was before it flushed), and with only mknod refused, which
# these file systems never reach, so that the two pay the wrapper alike. A
# card's own writes cost more; the figures tell the calls.
#
# Usage: bench/flush.sh TUNETAG UNFLUSHED WRAPPED [N]   (as root; UNFLUSHED
#        and WRAPPED are the build's tests/unflushed_command and
#        tests/no_mknod_command; N tunes, 600)
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -ge 3 ]] || { echo "usage: bench/flush.sh TUNETAG UNFLUSHED WRAPPED [N]" >&2; exit 2; }
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
tunetag=$(abs "$1")
unflushed=$(abs "$2")
wrapped=$(abs "$3")
n=${4:-600}
if [[ ${TUNETAG_MACHINE-} != debian-kernel ]]; then
    exec bash "$here/../tests/debian_kernel.sh" bash "$here/flush.sh" "$tunetag" "$unflushed" "$wrapped" "$n"
fi
floor=$(command -v true)
modprobe -a loop vfat exfat 2>/dev/null
top=$(mktemp -d)
trap 'umount "$top/mnt" 2>/dev/null; rm -rf "$top"' EXIT
mkdir "$top/mnt"
status=0
# ms FS PROGRAM: ms per tune of the collection in turn on a fresh volume.
ms() {
    local fs=$1 program=$2 start end left
    rm -f "$top/v.img" && truncate -s 128M "$top/v.img" || return 1
    case $fs in
    vfat) mkfs.vfat -F 32 "$top/v.img" >/dev/null && mount -o loop,flush,umask=0 "$top/v.img" "$top/mnt" ;;
    exfat) mkfs.exfat "$top/v.img" >/dev/null && mount -o loop,umask=0 "$top/v.img" "$top/mnt" ;;
    esac || return 1
    python3 "$here/../tests/power_cut.py" populate "$top/mnt" "$n" >/dev/null && sync || return 1
    start=$(date +%s%N)
    (cd "$top/mnt/named" && find ../incoming -type f -name '*.sid' -exec "$program" {} \;) || return 1
    end=$(date +%s%N)
    left=$(find "$top/mnt/incoming" -type f | wc -l)
    umount "$top/mnt" || return 1
    # The floor renames nothing; the others must have renamed.
    [[ $program == "$floor" ]] || ((left < n)) || return 1
    echo $(((end - start) / 1000 / n)) | awk '{ printf "%.2f", $1 / 1000 }'
}
for fs in vfat exfat; do
    for round in 1 2; do
        f=$(ms "$fs" "$floor") && t=$(ms "$fs" "$tunetag") && b=$(ms "$fs" "$unflushed") && a=$(ms "$fs" "$wrapped") ||
            { echo "FAIL $fs: a run failed"; status=1; continue; }
        printf '%-6s round %d: ms per tune: floor %s, tunetag %s; through the wrapper: unflushed %s, flushed %s\n' \
            "$fs" "$round" "$f" "$t" "$b" "$a"
    done
done
exit "$status"
