# exFAT through the kernel's own exfat, as SD cards are mounted for the user
# who plugs them in (here: every user), in the machine that boots Debian's
# kernel.
fs_machine=debian-kernel
fs_mount() { image exfat 256M mkfs.exfat >/dev/null && mount -t exfat -o loop,umask=0 "$image" "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it renames without replacing in one step: there is no second name to take back"
