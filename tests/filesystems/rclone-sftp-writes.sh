# rclone's VFS over sftp to an sshd of its own on 127.0.0.1, with
# --vfs-cache-mode writes.
rclone_cache=writes
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
fs_remote() { echo ":sftp,host=127.0.0.1,port=$ssh_port,user=root,key_file=$work/ssh/user:$base/remote"; }
fs_mount() { base_volume && mkdir -p "$base/remote" && start_sshd && rclone_mount "$(fs_remote)" "$1" && fs_sources=("$base/remote"); }
fs_judge() { echo "$base/remote"; }
