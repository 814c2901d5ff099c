# ext4 with 128-byte inodes, which keep every time to the second.
fs_mount() { loop_mount ext4 256M "$1" mkfs.ext4 -q -F -I 128; }
