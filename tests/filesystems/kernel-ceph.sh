# CephFS through the kernel's own client, two mounts of their own and a
# third as the judge, to a cluster of one node in the machine that boots
# Debian's kernel.
# shellcheck source=_ceph.sh
source "$(dirname "${BASH_SOURCE[0]}")/_ceph.sh"
fs_machine=debian-kernel
# kernel_ceph DIR: a client of its own (noshare: a connection of its own).
kernel_ceph() {
    local mon
    mon=$(sed -n 's/^mon host = v2:\(.*\)$/\1/p' "$ceph_conf")
    mount -t ceph "$mon:/" "$1" -o "name=admin,fs=cephfs,noshare,ms_mode=crc" && mounted "$1"
}
fs_mount() { modprobe ceph && start_ceph && kernel_ceph "$1" && mkdir -p "$work/judge" && kernel_ceph "$work/judge"; }
fs_peer() { kernel_ceph "$1"; }
fs_judge() { echo "$work/judge"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its files live as objects in the OSD's memory: no directory behind the mount can be made append-only"
