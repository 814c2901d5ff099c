# tmpfs, with a suite that is killed after its first case, run alone: the
# layer must report it, though the suite counted no failure.
fs_mount() { mount -t tmpfs -o size=64M tunetag-control "$1" && mounted "$1"; }
fs_extra() { run_script "$fs" "$1" bash -c 'echo "ok   a first case"; kill -KILL $$'; }
fs_alone=extra
