# rclone's VFS over its webdav backend, to apache2's mod_dav on 127.0.0.1,
# with --vfs-cache-mode writes.
rclone_cache=writes
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
# shellcheck source=_webdav.sh
source "$(dirname "${BASH_SOURCE[0]}")/_webdav.sh"
fs_mount() {
    start_webdav && rclone_mount ":webdav,url='http://127.0.0.1:$dav_port/dav',vendor=other:" "$1" && fs_sources=("$base/dav")
}
fs_judge() { echo "$base/dav"; }
