# A set-up whose mount ends well but mounts nothing: the cases must not run
# on the bare folder, and under CI=true the layer must fail.
fs_mount() { :; }
