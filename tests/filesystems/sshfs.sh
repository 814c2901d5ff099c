# sshfs to an sshd of its own on 127.0.0.1, with the kernel checking modes.
sshfs_to() {
    sshfs -p "$ssh_port" -o "IdentityFile=$work/ssh/user,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,allow_other,default_permissions" \
        "root@127.0.0.1:$base/sshfs" "$1" && mounted "$1"
}
fs_mount() { base_volume && mkdir -p "$base/sshfs" && start_sshd && sshfs_to "$1" && fs_sources=("$base/sshfs"); }
# A second client of the same remote directory.
fs_peer() { sshfs_to "$1"; }
# Each client caches what it has listed for up to 20 s, so the race between
# them is judged on the server's side.
fs_judge() { echo "$base/sshfs"; }
