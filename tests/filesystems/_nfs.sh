# What the NFS set-ups share: the kernel's own NFS server and client in the
# machine that boots Debian's kernel, the server exporting a folder of an
# ext4 volume to the machine's own loopback as the root of its tree (an
# overlay, which the machine's / is, cannot be exported), and a second
# client mount that shares no cache with the first, as a second machine's.
fs_machine=debian-kernel
nfs_started=
start_nfsd() {
    [[ -n $nfs_started ]] && return 0
    base_volume && mkdir -p "$base/export" /var/lib/nfs/rpc_pipefs /var/lib/nfs/v4recovery /run/rpcbind || return 1
    modprobe -a nfsd nfs nfsv3 nfsv4 || return 1
    mountpoint -q /proc/fs/nfsd || { mount -t nfsd nfsd /proc/fs/nfsd && mounted /proc/fs/nfsd; } || return 1
    rpcbind -f -w >"$work/rpcbind.log" 2>&1 &
    started $!
    wait_until 10 rpcinfo -p 127.0.0.1 >/dev/null 2>&1 || return 1
    exportfs -o rw,no_root_squash,insecure,no_subtree_check,fsid=0 "127.0.0.1:$base/export" || return 1
    defer exportfs -ua
    # A grace period of 90 s would hold every create back after the start.
    rpc.nfsd --grace-time 10 --lease-time 10 8 || return 1
    defer rpc.nfsd 0
    rpc.mountd -F >"$work/mountd.log" 2>&1 &
    started $!
    wait_until 10 bash -c 'rpcinfo -p 127.0.0.1 | grep -q mountd' || return 1
    nfs_started=1
}
# nfs_mount DIR: the export mounted at DIR with the set-up's nfs_options.
nfs_mount() { mount -t nfs -o "$nfs_options,nosharecache" "$nfs_source" "$1" && mounted "$1"; }
fs_mount() { start_nfsd && nfs_mount "$1" && fs_sources=("$base/export"); }
fs_peer() { nfs_mount "$1"; }
# Each client caches what it has listed, so the race between them is judged
# on the server's side.
fs_judge() { echo "$base/export"; }
