# GlusterFS: a distribute volume of two bricks, which spreads files between
# them by name. A second client is no second client here: a link is made on
# the brick that holds the file, which does not see the name on the other
# brick, so two clients have both taken one name (docs/filesystems.md).
# shellcheck source=_glusterfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_glusterfs.sh"
fs_mount() { gluster_volume "$1"; }
