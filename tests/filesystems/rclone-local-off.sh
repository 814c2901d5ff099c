# rclone's VFS over a local folder, with --vfs-cache-mode off.
rclone_cache=off
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
fs_mount() { base_volume && mkdir -p "$base/remote" && rclone_mount "$base/remote" "$1" && fs_sources=("$base/remote"); }
fs_judge() { echo "$base/remote"; }
