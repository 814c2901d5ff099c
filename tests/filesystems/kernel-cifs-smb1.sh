# SMB 1 (NT1), which old NAS boxes still speak, through the kernel's own
# client (mount.cifs with vers=1.0), to samba's smbd with SMB 1 allowed, on
# the loopback of the machine that boots Debian's kernel. The client names
# itself cifs in statfs (0xFF534D42) where SMB 2 and 3 name it smb2
# (0xFE534D42), and checks the no-replace rename in its own view alike: the
# claim way, the stranger cases and the docs row are what this set-up shows.
# The rest of the layer does not hold on SMB 1: with samba's Unix
# extensions a byte of a name that is not UTF-8 is stored as "?", and the
# folder lists the file under a name that cannot be opened; without them
# there are no symbolic links or FIFOs (docs/filesystems.md).
# shellcheck source=kernel-cifs.sh
source "$(dirname "${BASH_SOURCE[0]}")/kernel-cifs.sh"
smb_global_extra="    server min protocol = NT1"
cifs_mount() {
    mount -t cifs //127.0.0.1/tunes "$1" -o "port=$smb_port,guest,username=guest,vers=1.0,nosharesock,noperm" && mounted "$1"
}
fs_alone=documented
