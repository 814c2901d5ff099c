# rclone's webdav backend, to apache2's mod_dav on 127.0.0.1, with --vfs-cache-mode writes.
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
