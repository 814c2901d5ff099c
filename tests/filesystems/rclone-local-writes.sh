# rclone over a local folder, with --vfs-cache-mode writes.
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
