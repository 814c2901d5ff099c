# bindfs, passing a directory of an ext4 volume through.
fs_mount() {
    base_volume && mkdir -p "$base/bindfs" && bindfs "$base/bindfs" "$1" && mounted "$1" && fs_sources=("$base/bindfs")
}
# Its claim is a link, then the old name's removal: the collection in
# batches is stopped 12 times.
fs_stops=12
