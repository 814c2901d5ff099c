# What the CephFS set-ups share: a cluster of one node of its own on
# 127.0.0.1, a monitor, an OSD that keeps its objects in memory and a
# metadata server, with cephx off, as a test cluster is made; and
# ceph-fuse, its FUSE client.

# start_ceph: the cluster, its configuration at $ceph_conf.
ceph_conf=
start_ceph() {
    [[ -n $ceph_conf ]] && return 0
    local d=$work/ceph port fsid id
    mkdir -p "$d"/{mon,osd,mds,run,log} || return 1
    port=$(free_port)
    fsid=$(cat /proc/sys/kernel/random/uuid)
    cat >"$d/ceph.conf" <<CONFIG
[global]
fsid = $fsid
mon host = v2:127.0.0.1:$port
auth cluster required = none
auth service required = none
auth client required = none
osd pool default size = 1
osd pool default min size = 1
mon allow pool size one = true
mon warn on pool no redundancy = false
ms bind ipv6 = false
public addr = 127.0.0.1
run dir = $d/run
log file = $d/log/\$name.log
admin socket = $d/run/\$name.asok
pid file = $d/run/\$name.pid
osd objectstore = memstore
memstore device bytes = 536870912
osd data = $d/osd/\$name
mon data = $d/mon/\$name
mds data = $d/mds/\$name
keyring = /dev/null
osd crush chooseleaf type = 0
CONFIG
    local conf=(-c "$d/ceph.conf")
    monmaptool --create --addv a "[v2:127.0.0.1:$port]" --fsid "$fsid" "$d/monmap" >/dev/null &&
        ceph-mon "${conf[@]}" --mkfs -i a --monmap "$d/monmap" || return 1
    ceph-mon "${conf[@]}" -i a -f >"$d/mon.out" 2>&1 &
    started $!
    id=$(timeout 60 ceph "${conf[@]}" osd create) && mkdir -p "$d/osd/osd.$id" &&
        ceph-osd "${conf[@]}" -i "$id" --mkfs >"$d/osd-mkfs.out" 2>&1 || return 1
    ceph-osd "${conf[@]}" -i "$id" -f >"$d/osd.out" 2>&1 &
    started $!
    timeout 60 ceph "${conf[@]}" osd pool create cephfs_data 8 >/dev/null 2>&1 &&
        timeout 60 ceph "${conf[@]}" osd pool create cephfs_meta 8 >/dev/null 2>&1 &&
        timeout 60 ceph "${conf[@]}" fs new cephfs cephfs_meta cephfs_data >/dev/null 2>&1 || return 1
    mkdir -p "$d/mds/mds.a"
    ceph-mds "${conf[@]}" -i a -f >"$d/mds.out" 2>&1 &
    started $!
    wait_until 60 sh -c "timeout 10 ceph -c '$d/ceph.conf' mds stat 2>/dev/null | grep -q 'up:active'" || return 1
    ceph_conf=$d/ceph.conf
}

# ceph_fuse DIR: a client of its own of the file system, at DIR.
ceph_fuse() {
    ceph-fuse -c "$ceph_conf" --client_fs cephfs -f -o allow_other "$1" >>"$work/ceph-fuse.log" 2>&1 &
    local pid=$!
    started "$pid"
    until_mounted "$1" "$pid" && mounted "$1"
}
