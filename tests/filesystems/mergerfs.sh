# mergerfs over two ext4 disks, with its default policy, which keeps each
# path on the disks where it is.
# shellcheck source=_mergerfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_mergerfs.sh"
fs_mount() { mergerfs_pool "$1" allow_other,minfreespace=1M; }
fs_extra() { other_disk "$1" "songs/tune1"; }
