# ext4 with 128-byte inodes, which keep every time to the second.
fs_mount() { loop_mount ext4 256M "$1" mkfs.ext4 -q -F -I 128; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it renames without replacing in one step: there is no second name to take back"
