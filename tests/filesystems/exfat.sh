# exFAT through exfat-fuse, on a loop device.
fs_mount() {
    local loop
    image exfat 256M mkfs.exfat && loop=$(losetup -f --show "$image") && defer losetup -d "$loop" &&
        mount.exfat-fuse -o allow_other "$loop" "$1" && mounted "$1"
}
# Its claim is an empty node that the rename replaces: the collection in
# batches is stopped 12 times.
fs_stops=12
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its server reads an image: no directory behind the mount can be made append-only"
