# ext4 on a loop image, served by fuse2fs rather than the kernel.
fs_mount() { image fuse2fs 256M mkfs.ext4 -q -F && fuse2fs -o allow_other "$image" "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its server reads an image: no directory behind the mount can be made append-only"
