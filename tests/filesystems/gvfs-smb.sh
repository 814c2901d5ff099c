# SMB through GNOME's gvfs, as GNOME Files opens smb://SERVER/SHARE: samba on
# 127.0.0.1, and per client a session of its own (its XDG_RUNTIME_DIR, a
# D-Bus session bus, gvfsd and gvfsd-fuse), which mounts the share with gio
# and shows it below its gvfs folder, as a desktop's terminal opened there
# would see it; the second client is a second session, as a second desktop
# on the same NAS would be.
# shellcheck source=_samba.sh
source "$(dirname "${BASH_SOURCE[0]}")/_samba.sh"
# gvfs_session DIR NAME: the session NAME, its share bound at DIR.
gvfs_session() {
    # The session's sockets live in a short folder of its own, since a
    # socket's path may not be longer than 108 bytes, wherever TMPDIR is;
    # its gvfs folder is mounted in the set-up's own.
    local rt fuse=$work/gvfs-$2
    rt=$(mktemp -d /tmp/tunetag-gvfs-XXXXXX) && defer rm -rf "$rt" && mkdir -p "$fuse" || return 1
    local bus=unix:path=$rt/bus
    # Each daemon leads a process group of its own, so that its helpers
    # (gvfsd-smb) end with it.
    setsid dbus-daemon --session --nofork --address="$bus" >"$work/dbus-$2.log" 2>&1 &
    started $!
    wait_until 10 test -S "$rt/bus" || return 1
    local env=(env XDG_RUNTIME_DIR="$rt" DBUS_SESSION_BUS_ADDRESS="$bus" GIO_USE_VOLUME_MONITOR=unix)
    "${env[@]}" setsid /usr/libexec/gvfsd --no-fuse >"$work/gvfsd-$2.log" 2>&1 &
    started $!
    "${env[@]}" setsid /usr/libexec/gvfsd-fuse "$fuse" -f -o allow_other >"$work/gvfs-fuse-$2.log" 2>&1 &
    started $!
    until_mounted "$fuse" $! && mounted "$fuse" &&
        "${env[@]}" timeout 30 gio mount -a "smb://127.0.0.1:$smb_port/tunes" </dev/null >"$work/gio-$2.log" 2>&1 || return 1
    local share="$fuse/smb-share:port=$smb_port,server=127.0.0.1,share=tunes"
    wait_until 20 test -d "$share" && mount --bind "$share" "$1" && mounted "$1"
}
fs_mount() { start_smbd && gvfs_session "$1" one && fs_sources=("$base/share"); }
fs_peer() { gvfs_session "$1" two; }
fs_judge() { echo "$base/share"; }
# A name that SMB cannot hold (not UTF-8, or with a character that Windows
# refuses) the server refuses; the collection keeps to names it can hold.
fs_portable_names=1
# gvfs checks the name in its own view before it renames: the race across
# the two sessions also runs in the form that shows that window.
fs_race_sweep=80
