# NFS 4.2 through the kernel's own server and client, in the machine that
# boots Debian's kernel; the export is the root of the server's tree.
# shellcheck source=_nfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_nfs.sh"
nfs_options=vers=4.2
nfs_source=127.0.0.1:/
# A share that a household's machines keep their collection on: the
# companion with --jobs against in turn.
fs_extra() { jobs_figure "$1"; }
