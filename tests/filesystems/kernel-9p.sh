# A folder that QEMU serves to its machine over virtio-9p, as a virtual
# machine's shared folder is, in the machine that boots Debian's kernel.
fs_machine=debian-kernel
fs_mount() { mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share9p "$1" && mounted "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its folder is on the machine's host, which the machine cannot make append-only"
