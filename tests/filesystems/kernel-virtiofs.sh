# A folder that virtiofsd serves to QEMU's machine over virtio-fs, as a
# virtual machine's shared folder is, in the machine that boots Debian's
# kernel.
fs_machine=debian-kernel
fs_mount() { modprobe virtiofs && mount -t virtiofs sharefs "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its folder is on the machine's host, which the machine cannot make append-only"
