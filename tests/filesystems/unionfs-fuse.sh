# unionfs-fuse, copying on write from a read-only branch to a writable one.
fs_mount() {
    base_volume && mkdir -p "$base/union-rw" "$base/union-ro" &&
        unionfs -o cow,allow_other "$base/union-rw=RW:$base/union-ro=RO" "$1" && mounted "$1" && fs_sources=("$base/union-rw")
}
