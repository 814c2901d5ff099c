# UDF, as optical discs and some media players keep it, through the kernel's
# own udf on an image of udftools' mkudffs, in the machine that boots
# Debian's kernel.
fs_machine=debian-kernel
fs_mount() { image udf 256M mkudffs --media-type=hd >/dev/null && mount -t udf -o loop "$image" "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it renames without replacing in one step: there is no second name to take back"
# The kernel's udf stores a name that is not UTF-8 under another name, so
# that it cannot be found again by its own: the collection keeps to names
# that every host can hold.
fs_portable_names=1
