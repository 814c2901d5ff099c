# tmpfs.
fs_mount() { mount -t tmpfs -o size=256M tmpfs "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it renames without replacing in one step: there is no second name to take back"
