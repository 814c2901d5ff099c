#!/bin/bash
# The built command on the file systems that collections live on: each is
# made and mounted here (loop images, tmpfs, overlayfs, and FUSE file systems,
# sshfs through an sshd on 127.0.0.1), and on each run the end-to-end rows of
# the native host (with the rows that the file system's own rules change, as
# the table says), the race, a collection judged against what the file
# system itself calls a free name, and, where a link is allowed and an
# unlink refused, the undo. Every mount is undone on the way out, whatever
# failed.
#
# Usage: filesystems.sh TUNETAG [FS...]   (as root; FS names as below)
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"

tunetag=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
all=(ext4 xfs btrfs tmpfs overlay ntfs lowntfs exfat fat bindfs mergerfs mergerfs-mfs sshfs)
wanted=("$@")
((${#wanted[@]})) || wanted=("${all[@]}")
ci=${CI:-}

if [[ $(id -u) != 0 ]]; then
    echo "skip: mounting file systems needs root"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tunetag-fs-XXXXXX")
chmod 755 "$work"
mounted=()
loops=()
sshd_pid=
cleanup() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null
    done
    for i in "${loops[@]}"; do losetup -d "$i" 2>/dev/null; done
    [[ -z $sshd_pid ]] || kill "$sshd_pid" 2>/dev/null
    chattr -R -a "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# image FS SIZE MKFS...: an image file made with MKFS, and its path in image.
image() {
    image=$work/$1.img
    truncate -s "$2" "$image" && "${@:3}" "$image" >"$work/$1.mkfs" 2>&1
}
# The ext4 volume below the FUSE file systems that pass another one through.
base=
base_volume() {
    [[ -z $base ]] || return 0
    image base 256M mkfs.ext4 -q -F || return 1
    mkdir -p "$work/base" && mount -o loop "$image" "$work/base" || return 1
    mounted+=("$work/base")
    base=$work/base
}
start_sshd() {
    [[ -z $sshd_pid ]] || return 0
    local d=$work/ssh port
    mkdir -p "$d" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$d/host" && ssh-keygen -q -t ed25519 -N '' -f "$d/user" || return 1
    cp "$d/user.pub" "$d/authorized"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$d/config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $d/host
AuthorizedKeysFile $d/authorized
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
PidFile $d/pid
Subsystem sftp internal-sftp
EOF
    "$(command -v sshd || echo /usr/sbin/sshd)" -D -f "$d/config" -E "$d/log" &
    sshd_pid=$!
    ssh_port=$port
    local i
    for ((i = 0; i < 50; i++)); do
        grep -q 'Server listening' "$d/log" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# mount_fs FS DIR: mounts a fresh FS at DIR.
mount_fs() {
    local fs=$1 dir=$2 loop
    mkdir -p "$dir"
    case $fs in
    ext4) image "$fs" 256M mkfs.ext4 -q -F && mount -o loop "$image" "$dir" ;;
    xfs) image "$fs" 320M mkfs.xfs -q -f && mount -o loop "$image" "$dir" ;;
    btrfs) image "$fs" 256M mkfs.btrfs -q -f && mount -o loop "$image" "$dir" ;;
    tmpfs) mount -t tmpfs -o size=256M tmpfs "$dir" ;;
    overlay)
        mkdir -p "$work/overlay-"{lower,upper,work} && mount -t tmpfs tmpfs "$work/overlay-upper" &&
            mounted+=("$work/overlay-upper") && mkdir "$work/overlay-upper/"{u,w} &&
            mount -t overlay overlay -o "lowerdir=$work/overlay-lower,upperdir=$work/overlay-upper/u,workdir=$work/overlay-upper/w" "$dir"
        ;;
    ntfs | lowntfs)
        image "$fs" 256M mkfs.ntfs -F -q -f && "${fs}-3g" -o windows_names "$image" "$dir" ;;
    exfat)
        image "$fs" 256M mkfs.exfat && loop=$(losetup -f --show "$image") && loops+=("$loop") &&
            mount.exfat-fuse -o allow_other "$loop" "$dir" >/dev/null
        ;;
    fat) image "$fs" 256M mkfs.vfat && fusefat -o rw+,allow_other "$image" "$dir" >/dev/null ;;
    bindfs) base_volume && mkdir -p "$base/bindfs" && bindfs "$base/bindfs" "$dir" ;;
    mergerfs | mergerfs-mfs)
        # Options as they come, but for the free space that a disk must keep
        # to take new files: 4 GiB by default, more than these disks hold.
        local options=allow_other,minfreespace=1M
        [[ $fs == mergerfs-mfs ]] && options+=,category.create=mfs
        # Two disks of one pool; the second is the emptier one, so that new
        # files land on it as well.
        image "$fs-1" 256M mkfs.ext4 -q -F && mkdir -p "$work/$fs-1" && mount -o loop "$image" "$work/$fs-1" &&
            mounted+=("$work/$fs-1") && image "$fs-2" 512M mkfs.ext4 -q -F && mkdir -p "$work/$fs-2" &&
            mount -o loop "$image" "$work/$fs-2" && mounted+=("$work/$fs-2") &&
            mergerfs -o "$options" "$work/$fs-1:$work/$fs-2" "$dir"
        ;;
    sshfs)
        base_volume && mkdir -p "$base/sshfs" && start_sshd &&
            sshfs -p "$ssh_port" -o "IdentityFile=$work/ssh/user,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,allow_other,default_permissions" \
                "root@127.0.0.1:$base/sshfs" "$dir"
        ;;
    *) echo "no file system $fs" >&2; return 1 ;;
    esac
}

# tune PATH TITLE: a 22-byte header, the title field and some tune data.
tune() { { psid_header; printf '%s' "$2"; head -c 23 /dev/zero; printf 'DATA'; } >"$1"; }

# The source of a pass-through file system, where the undo case makes a
# directory that takes links but refuses removals.
source_of() {
    case $1 in
    bindfs | sshfs) echo "$base/$1" ;;
    mergerfs | mergerfs-mfs) echo "$work/$1-1" ;;
    esac
}

# undo FS DIR: a tune in a directory whose entries may not be removed keeps
# its one name, and no second name is left in the current directory.
undo() {
    local fs=$1 dir=$2 src
    src=$(source_of "$fs")
    mkdir -p "$dir/undo/songs" "$dir/undo/out"
    tune "$dir/undo/songs/tune1" 'Undo Tune'
    # mergerfs keeps the directory on each disk where it was made; the
    # attribute goes on every copy that the pool shows.
    local copies=() d
    for d in "$src" "$work/$fs-2"; do
        [[ -d $d/undo/songs ]] && copies+=("$d/undo/songs")
    done
    chattr +a "${copies[@]}" || { report "$fs: undo" "chattr +a failed on the source directory"; return; }
    (cd "$dir/undo/out" && "$tunetag" ../songs/tune1)
    local status=$? problems=()
    ((status == 0)) || problems+=("status $status")
    [[ -f $dir/undo/songs/tune1 ]] || problems+=("the old name is gone")
    [[ -e "$dir/undo/out/Undo Tune.dat" ]] && problems+=("the new name was left as a second name")
    chattr -a "${copies[@]}"
    report "$fs: undo leaves the old name alone" ${problems[@]+"${problems[@]}"}
}

# other_disk FS DIR: a tune that the pool keeps on its other disk than the
# current directory's. With the default policy, which keeps each path on the
# disks where it is, that disk is another volume and the tune keeps its name;
# with mfs, the pool moves it.
other_disk() {
    local fs=$1 dir=$2 want problems=()
    mkdir -p "$work/$fs-1/disks/out" "$work/$fs-2/disks/songs"
    tune "$work/$fs-2/disks/songs/tune1" 'Pool Tune'
    (cd "$dir/disks/out" && "$tunetag" ../songs/tune1) || problems+=("status $?")
    if [[ $fs == mergerfs ]]; then
        want="songs/tune1"
    else
        want="out/Pool Tune.dat"
    fi
    local got
    got=$(cd "$dir/disks" && find . -type f -printf '%P\n')
    [[ $got == "$want" ]] || problems+=("the pool shows [$got], wanted [$want]")
    report "$fs: a tune on the other disk" ${problems[@]+"${problems[@]}"}
}

# replace_fault DIR: whether the file system loses track of a directory's
# entries when renames replace entries in it, with mv -f alone. fusefat's
# experimental write support (rw+) does, once the directory spans more than
# one cluster, so no command can claim names there safely.
replace_fault() {
    local d=$1/replace-check i
    mkdir -p "$d/from" "$d/to" || return 1
    for ((i = 1; i <= 60; i++)); do echo "$i" >"$d/to/There before number $i.dat"; done
    for ((i = 1; i <= 40; i++)); do
        echo "$i" >"$d/from/f$i"
        : >"$d/to/Replaced number $i long name.dat"
    done
    for ((i = 1; i <= 40; i++)); do mv -f "$d/from/f$i" "$d/to/Replaced number $i long name.dat"; done
    local n
    n=$(find "$d/to" -type f | wc -l)
    rm -rf "$d" 2>/dev/null
    ((n != 100))
}

# collection FS DIR: the collection, where the file system keeps its
# directories whole.
collection() {
    local fs=$1 dir=$2
    if replace_fault "$dir"; then
        if [[ $fs == fat ]]; then
            report "$fs: mv -f alone shows fusefat's own fault, so no collection is judged there"
        else
            report "$fs: the file system keeps its directories whole" "mv -f alone lost or added entries"
        fi
        return
    fi
    run_script "$fs" "$dir" python3 "$here/fs_collection.py" "$tunetag" 300
}

# run_script FS DIR SCRIPT...: a suite run in DIR, its cases named after FS.
run_script() {
    local fs=$1 dir=$2
    shift 2
    local out
    out=$(cd "$dir" && TUNETAG_FS=$fs "$@" 2>&1)
    local status=$?
    printf '%s\n' "$out" | sed -n "s/^\(ok  \|FAIL\|skip\) \(.*\)/\1 $fs: \2/p; /^     /p"
    local counts
    counts=$(printf '%s\n' "$out" | grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' | tail -n 1)
    if [[ $counts =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed,\ ([0-9]+)\ skipped$ ]]; then
        passes=$((passes + BASH_REMATCH[1]))
        failures=$((failures + BASH_REMATCH[2]))
        skips=$((skips + BASH_REMATCH[3]))
    fi
    # A suite that ended without its closing line failed in a way it did
    # not count.
    ((status == 0 || status == 77)) || [[ -n $counts ]] || report "$fs: $(basename "$2")" "exit status $status"
}

for fs in "${wanted[@]}"; do
    dir=$work/mnt-$fs
    if ! mount_fs "$fs" "$dir" >"$work/$fs.mount" 2>&1; then
        why=$(tr '\n' ' ' <"$work/$fs.mount"; cat "$work/$fs.mkfs" 2>/dev/null | tr '\n' ' ')
        if [[ $ci == true ]]; then
            report "$fs: mount" "could not be mounted: $why"
        else
            skip "$fs" "could not be mounted: $why"
        fi
        continue
    fi
    mounted+=("$dir")
    chmod 755 "$dir" 2>/dev/null
    printf '%s: %s\n' "$fs" "$(findmnt -n -o FSTYPE,OPTIONS --target "$dir" | head -n 1)"
    run_script "$fs" "$dir" bash "$here/end_to_end.sh" "$tunetag"
    run_script "$fs" "$dir" bash "$here/rename_race.sh" "$tunetag"
    collection "$fs" "$dir"
    [[ -n $(source_of "$fs") ]] && undo "$fs" "$dir"
    [[ $fs == mergerfs* ]] && other_disk "$fs" "$dir"
done

summary || exit 1
# Nothing could be mounted here: say so to CTest.
((passes > 0)) || exit 77
