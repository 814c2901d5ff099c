# exFAT through exfat-fuse, on a loop device.
fs_mount() {
    local loop
    image exfat 256M mkfs.exfat && loop=$(losetup -f --show "$image") && defer losetup -d "$loop" &&
        mount.exfat-fuse -o allow_other "$loop" "$1" && mounted "$1"
}
