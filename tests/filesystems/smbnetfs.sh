# SMB through smbnetfs, to samba on 127.0.0.1; the second client is another
# smbnetfs.
# shellcheck source=_samba.sh
source "$(dirname "${BASH_SOURCE[0]}")/_samba.sh"
fs_mount() { start_smbd && smbnetfs_mount "$1" && fs_sources=("$base/share"); }
fs_peer() { smbnetfs_mount "$1"; }
fs_judge() { echo "$base/share"; }
# A name that SMB cannot hold (not UTF-8, or with a colon, a newline or
# another character that Windows refuses) makes smbnetfs answer every later
# call with EIO; rclone's smb backend refuses such a name instead.
fs_portable_names=1
