# GlusterFS: a distribute volume of two bricks, which spreads files between
# them by name, mounted by two FUSE clients.
# shellcheck source=_glusterfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_glusterfs.sh"
fs_mount() { gluster_volume "$1"; }
