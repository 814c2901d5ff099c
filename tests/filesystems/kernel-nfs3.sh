# NFS 3 through the kernel's own server and client, in the machine that
# boots Debian's kernel; no lock manager, which the command needs not.
# shellcheck source=_nfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_nfs.sh"
nfs_options=vers=3,nolock
fs_mount() { start_nfsd && nfs_source=127.0.0.1:$base/export && nfs_mount "$1" && fs_sources=("$base/export"); }
