# XFS on a loop image.
fs_mount() { loop_mount xfs 320M "$1" mkfs.xfs -q -f; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it renames without replacing in one step: there is no second name to take back"
