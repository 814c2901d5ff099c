# SMB through smbnetfs, to samba on 127.0.0.1. A second smbnetfs is no
# second client here: smbnetfs makes a file, as a node or through a
# descriptor, by a create that replaces one that another client has just
# made, so the claim holds among the processes of one mount alone
# (docs/filesystems.md gives the figures).
# shellcheck source=_samba.sh
source "$(dirname "${BASH_SOURCE[0]}")/_samba.sh"
fs_mount() { start_smbd && smbnetfs_mount "$1" && fs_sources=("$base/share"); }
fs_judge() { echo "$base/share"; }
# A name that SMB cannot hold (not UTF-8, or with a colon, a newline or
# another character that Windows refuses) makes smbnetfs answer every later
# call with EIO; rclone's smb backend refuses such a name instead.
fs_portable_names=1
