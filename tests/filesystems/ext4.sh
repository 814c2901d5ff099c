# ext4 on a loop image.
fs_mount() { loop_mount ext4 256M "$1" mkfs.ext4 -q -F; }
