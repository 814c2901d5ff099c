# tmpfs.
fs_mount() { mount -t tmpfs -o size=256M tmpfs "$1" && mounted "$1"; }
