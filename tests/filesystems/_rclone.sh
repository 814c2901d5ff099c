# What the rclone set-ups share: a mount of a remote by rclone's VFS, in the
# cache mode that the set-up's name ends in.

# rclone_mount REMOTE DIR: REMOTE mounted at DIR, its server process stopped
# on the way out.
rclone_mount() {
    rclone mount --config /dev/null --vfs-cache-mode "$rclone_cache" ${rclone_options[@]+"${rclone_options[@]}"} --cache-dir "$work/rclone-cache-$(basename "$2")" \
        --allow-other "$1" "$2" >>"$work/rclone.log" 2>&1 &
    local pid=$!
    started "$pid"
    until_mounted "$2" "$pid" && mounted "$2"
}
