# The kernel's overlayfs, with its upper layer on tmpfs.
fs_mount() {
    local o=$work/overlay
    mkdir -p "$o/lower" "$o/upper" && mount -t tmpfs tmpfs "$o/upper" && mounted "$o/upper" &&
        mkdir "$o/upper/u" "$o/upper/w" &&
        mount -t overlay overlay -o "lowerdir=$o/lower,upperdir=$o/upper/u,workdir=$o/upper/w" "$1" && mounted "$1"
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it renames without replacing in one step: there is no second name to take back"
