# NTFS through lowntfs-3g, refusing the names that Windows cannot open.
fs_mount() { image lowntfs 256M mkfs.ntfs -F -q -f && lowntfs-3g -o windows_names "$image" "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its server reads an image: no directory behind the mount can be made append-only"
