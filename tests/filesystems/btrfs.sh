# Btrfs on a loop image.
fs_mount() { loop_mount btrfs 256M "$1" mkfs.btrfs -q -f; }
