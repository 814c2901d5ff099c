# MooseFS: a master, a chunkserver and two clients, in a network namespace
# of their own, since the chunkserver will not serve a master at an address
# of 127.0.0.0/8.
mfs_address=10.255.0.2
fs_mount() {
    local m=$work/moosefs
    base_volume && mkdir -p "$m/master" "$m/chunkserver" "$base/chunks" && private_host "$mfs_address" || return 1
    cp /var/lib/mfs/metadata.mfs.empty "$m/master/metadata.mfs" || return 1
    echo '* / rw,alldirs,maproot=0' >"$m/exports.cfg"
    : >"$m/topology.cfg"
    echo "$base/chunks" >"$m/hdd.cfg"
    cat >"$m/master.cfg" <<CONFIG
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $m/master
EXPORTS_FILENAME = $m/exports.cfg
TOPOLOGY_FILENAME = $m/topology.cfg
MATOML_LISTEN_HOST = $mfs_address
MATOCS_LISTEN_HOST = $mfs_address
MATOCL_LISTEN_HOST = $mfs_address
CONFIG
    # The chunkserver keeps 4 MiB free rather than 256 MiB, more than the
    # volume for its chunks holds.
    cat >"$m/chunkserver.cfg" <<CONFIG
WORKING_USER = root
WORKING_GROUP = root
DATA_PATH = $m/chunkserver
HDD_CONF_FILENAME = $m/hdd.cfg
MASTER_HOST = $mfs_address
CSSERV_LISTEN_HOST = $mfs_address
HDD_LEAVE_SPACE_DEFAULT = 4MiB
CONFIG
    in_host mfsmaster -c "$m/master.cfg" -f start >"$work/master.out" 2>&1 &
    started $!
    wait_until 20 grep -q 'open files limit\|open file limit' "$work/master.out" || return 1
    in_host mfschunkserver -c "$m/chunkserver.cfg" -f start >"$work/chunkserver.out" 2>&1 &
    started $!
    wait_until 30 grep -q 'connected to Master' "$work/chunkserver.out" && mfs_client "$1"
}
# mfs_client DIR: a client of the master, mounted at DIR.
mfs_client() { in_host mfsmount "$1" -H "$mfs_address" -o allow_other && mounted "$1"; }
fs_peer() { mfs_client "$1"; }
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its files live as chunks on the chunkserver: no directory behind the mount can be made append-only"
