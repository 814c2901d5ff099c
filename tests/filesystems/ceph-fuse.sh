# CephFS through ceph-fuse, two clients of its own, and a third mount of the
# same file system as the judge, as machines that share a CephFS would.
# shellcheck source=_ceph.sh
source "$(dirname "${BASH_SOURCE[0]}")/_ceph.sh"
fs_mount() { start_ceph && ceph_fuse "$1" && mkdir -p "$work/judge" && ceph_fuse "$work/judge"; }
fs_peer() { ceph_fuse "$1"; }
fs_judge() { echo "$work/judge"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its files live as objects in the OSD's memory: no directory behind the mount can be made append-only"
