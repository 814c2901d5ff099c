# rclone's VFS over its smb backend, to samba on 127.0.0.1, with
# --vfs-cache-mode off.
rclone_cache=off
# The share is case-blind, as SMB's are, and rclone's view of it would not
# be: without this, a create that rclone takes for a new name replaces a file
# whose name differs only in case.
rclone_options=(--vfs-case-insensitive)
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
# shellcheck source=_samba.sh
source "$(dirname "${BASH_SOURCE[0]}")/_samba.sh"
fs_mount() { start_smbd && rclone_mount ":smb,host=127.0.0.1,port=$smb_port,user=guest:tunes" "$1" && fs_sources=("$base/share"); }
fs_judge() { echo "$base/share"; }
