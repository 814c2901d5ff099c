# A file system that cannot be mounted: under CI=true the layer must fail.
fs_mount() { echo "this set-up mounts nothing" >&2; return 1; }
