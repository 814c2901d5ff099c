# WebDAV through davfs2, to apache2's mod_dav on 127.0.0.1, without locks.
# shellcheck source=_webdav.sh
source "$(dirname "${BASH_SOURCE[0]}")/_webdav.sh"
fs_mount() {
    start_webdav || return 1
    printf 'use_locks 0\nask_auth 0\n' >"$work/davfs2.conf"
    mount -t davfs -o "conf=$work/davfs2.conf" "http://127.0.0.1:$dav_port/dav/" "$1" </dev/null && mounted "$1" &&
        fs_sources=("$base/dav")
}
fs_judge() { echo "$base/dav"; }
# Debian 12's davfs2 mounts, but every listing of a directory fails with
# EINVAL on the kernels of these machines.
fs_unusable() {
    local listing
    listing=$(ls "$1" 2>&1) && return 1
    [[ $listing == *"Invalid argument"* ]] && echo "davfs2 fails every directory listing with EINVAL here: $listing"
}
