#!/bin/sh
# Installs what the default preset's test suite needs, through apt on Debian
# and Ubuntu, with sudo when not run as root; on a machine that has it all it
# installs nothing. With --filesystems, also what the filesystems preset
# needs to make, serve and mount every file system it runs on, and to boot
# the machine with Debian's kernel.
#
# Usage: sh scripts/install-test-deps.sh [--filesystems]
set -eu

# GoogleTest, the tools that the script tests drive the command with, and a
# C compiler for the benchmark's floor.
packages="cmake make g++ gcc libgtest-dev valgrind strace util-linux python3"
case ${1-} in
'') ;;
--filesystems)
    packages="$packages e2fsprogs xfsprogs btrfs-progs dosfstools exfatprogs ntfs-3g exfat-fuse fusefat bindfs mergerfs
        sshfs fuse3 openssh-server openssh-client samba smbnetfs rclone apache2 davfs2 gocryptfs encfs securefs cryfs
        glusterfs-server glusterfs-client moosefs-master moosefs-chunkserver moosefs-client zfs-fuse fuse2fs
        unionfs-fuse fuse-overlayfs iproute2 procps qemu-system-x86 busybox-static kmod cpio nfs-kernel-server
        cifs-utils udftools dmsetup f2fs-tools gvfs-backends gvfs-fuse dbus-daemon libglib2.0-bin
        ceph-mon ceph-osd ceph-mds ceph-fuse ceph-common" ;;
*)
    echo "usage: sh scripts/install-test-deps.sh [--filesystems]" >&2
    exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    echo "install-test-deps: no apt here; install these, or what your system calls them: $packages" >&2
    exit 1
fi
missing=
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "install-test-deps: these need installing as root:$missing" >&2
    exit 1
fi
echo "install-test-deps: installing$missing"
# The package lists of a fresh system are empty until the first update.
$as_root apt-get update
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
