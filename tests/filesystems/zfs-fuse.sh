# ZFS through zfs-fuse, a pool of one image file.
fs_mount() {
    mkdir -p /run/zfs-fuse /var/lock/zfs || return 1
    zfs-fuse --no-daemon --no-kstat-mount -p "$work/zfs-fuse.pid" >"$work/zfs-fuse.out" 2>&1 &
    started $!
    local pool=tunetag$$
    truncate -s 256M "$work/zfs.img" && wait_until 20 zpool list &&
        zpool create -f -m "$1" "$pool" "$work/zfs.img" && defer zpool destroy -f "$pool" && mountpoint -q "$1"
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its server reads a pool's image: no directory behind the mount can be made append-only"
