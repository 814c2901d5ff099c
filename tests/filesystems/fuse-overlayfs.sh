# fuse-overlayfs, with its upper layer on ext4.
fs_mount() {
    base_volume && mkdir -p "$base/lower" "$base/upper" "$base/work" &&
        fuse-overlayfs -o "lowerdir=$base/lower,upperdir=$base/upper,workdir=$base/work,allow_other" "$1" && mounted "$1" &&
        fs_sources=("$base/upper")
}
