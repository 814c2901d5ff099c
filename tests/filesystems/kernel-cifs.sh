# SMB 3.1.1 through the kernel's own client (mount.cifs), to samba's smbd on
# the loopback of the machine that boots Debian's kernel, as a NAS share is
# mounted; the second client opens a connection of its own, as a second
# machine would. Every local user may write there (noperm), as on a NAS
# share that its owner mounts for the household.
# shellcheck source=_samba.sh
source "$(dirname "${BASH_SOURCE[0]}")/_samba.sh"
fs_machine=debian-kernel
cifs_mount() {
    mount -t cifs //127.0.0.1/tunes "$1" -o "port=$smb_port,guest,username=guest,vers=3.1.1,nosharesock,noperm" && mounted "$1"
}
fs_mount() { modprobe cifs && start_smbd && cifs_mount "$1" && fs_sources=("$base/share"); }
fs_peer() { cifs_mount "$1"; }
fs_judge() { echo "$base/share"; }
# Its claim is a link that the server makes: the collection in batches is
# stopped 12 times, on fewer tunes, since the machine emulates its CPU.
fs_stops=12
fs_stop_tunes=1000
# A share that a household's machines keep their collection on: the
# companion with --jobs against in turn.
fs_extra() { jobs_figure "$1"; }
