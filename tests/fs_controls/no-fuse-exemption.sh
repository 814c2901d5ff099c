# unionfs-fuse, which gives each name an inode number of its own, with the
# command told by a preloaded statfs that no file system is FUSE: without
# the exemption for names numbered apart, the undo must fail there.
# shellcheck source=../filesystems/unionfs-fuse.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/unionfs-fuse.sh"
