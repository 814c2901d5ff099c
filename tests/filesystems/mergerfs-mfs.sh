# mergerfs over two ext4 disks, creating on the disk with the most free space.
# shellcheck source=_mergerfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_mergerfs.sh"
fs_mount() { mergerfs_pool "$1" allow_other,minfreespace=1M,category.create=mfs; }
fs_extra() { other_disk "$1" "out/Pool Tune.dat"; }
