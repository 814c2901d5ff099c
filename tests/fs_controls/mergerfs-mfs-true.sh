# The mergerfs pool that moves a tune to the other disk, with its case of
# the other disk alone: run with /bin/true in the command's place, the case
# must fail.
# shellcheck source=../filesystems/mergerfs-mfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/mergerfs-mfs.sh"
fs_alone=extra
