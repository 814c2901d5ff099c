# What the SMB set-ups share: samba's smbd of its own on 127.0.0.1, serving
# a directory of an ext4 volume as the share "tunes" to guests, as root.

# start_smbd: smbd listening on 127.0.0.1:$smb_port, its share at $base/share;
# smb_global_extra, lines for its [global] section.
smb_port=
start_smbd() {
    [[ -n $smb_port ]] && return 0
    # smbd's sockets live in a short folder of its own, since a socket's
    # path may not be longer than 108 bytes, wherever TMPDIR is; its logs
    # stay with the set-up's.
    local d port
    d=$(mktemp -d /tmp/tunetag-smb-XXXXXX) && defer rm -rf "$d" || return 1
    base_volume && mkdir -p "$base/share" "$d"/{private,lock,state,cache,pid,ncalrpc} || return 1
    port=$(free_port)
    cat >"$d/smb.conf" <<CONFIG
[global]
    interfaces = 127.0.0.1
    bind interfaces only = yes
    smb ports = $port
    disable netbios = yes
    server role = standalone server
    map to guest = Bad User
    private dir = $d/private
    lock directory = $d/lock
    state directory = $d/state
    cache directory = $d/cache
    pid directory = $d/pid
    ncalrpc dir = $d/ncalrpc
    log file = $work/samba.log
    load printers = no
    printcap name = /dev/null
    disable spoolss = yes
${smb_global_extra-}
[tunes]
    path = $base/share
    read only = no
    guest ok = yes
    force user = root
CONFIG
    smbd --foreground --configfile="$d/smb.conf" >"$work/smbd.out" 2>&1 &
    started $!
    wait_until 20 listening "$port" || return 1
    smb_port=$port
}

# smbnetfs_mount DIR: the share through smbnetfs of its own, which shows
# every host and share below its root: the share's own directory is bound
# at DIR. libsmbclient takes the port from the host's name.
smbnetfs_mount() {
    local net=$work/smbnetfs-$(basename "$1") home=$work/smbnetfs-home
    mkdir -p "$net" "$home/.smb" || return 1
    printf 'auth "guest" ""\nhost 127.0.0.1 visible=true\n' >"$home/.smb/smbnetfs.conf"
    : >"$home/.smb/smb.conf"
    chmod 600 "$home/.smb/"*
    HOME=$home smbnetfs -f -o allow_other "$net" >>"$work/smbnetfs.log" 2>&1 &
    started $!
    until_mounted "$net" $! && mounted "$net" &&
        wait_until 20 test -d "$net/127.0.0.1:$smb_port/tunes" && mount --bind "$net/127.0.0.1:$smb_port/tunes" "$1" &&
        mounted "$1"
}
