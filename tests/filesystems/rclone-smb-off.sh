# rclone's smb backend, to samba on 127.0.0.1, with --vfs-cache-mode off.
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
