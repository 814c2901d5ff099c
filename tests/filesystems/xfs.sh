# XFS on a loop image.
fs_mount() { loop_mount xfs 320M "$1" mkfs.xfs -q -f; }
