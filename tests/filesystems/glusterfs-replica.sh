# GlusterFS: a replica-2 volume, each file on both bricks, mounted by two
# FUSE clients.
# shellcheck source=_glusterfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_glusterfs.sh"
fs_mount() { gluster_volume "$1" replica 2; }
fs_peer() { gluster_client "$1"; }
