# The mergerfs pool that both mergerfs set-ups mount: two ext4 disks, the
# second the emptier, so that new files land on it as well.

# mergerfs_pool DIR OPTIONS: the pool, mounted at DIR. Options are as they
# come, but for the free space that a disk must keep to take new files: 4 GiB
# by default, more than these disks hold.
mergerfs_pool() {
    loop_mount disk-1 256M "$work/disk-1" mkfs.ext4 -q -F && loop_mount disk-2 512M "$work/disk-2" mkfs.ext4 -q -F &&
        mergerfs -o "$2" "$work/disk-1:$work/disk-2" "$1" && mounted "$1" && fs_sources=("$work/disk-1" "$work/disk-2")
}

# other_disk DIR WANT: a tune that the pool keeps on the other disk than the
# current directory's, and where the pool shows it afterwards. With the
# default policy, which keeps each path on the disks where it is, that disk
# is another volume and the tune keeps its name; with mfs, the pool moves it.
other_disk() {
    local dir=$1 want=$2 problems=() got
    mkdir -p "$work/disk-1/disks/out" "$work/disk-2/disks/songs"
    tune "$work/disk-2/disks/songs/tune1" 'Pool Tune'
    (cd "$dir/disks/out" && "$tunetag" ../songs/tune1) || problems+=("status $?")
    got=$(cd "$dir/disks" && find . -type f -printf '%P\n')
    [[ $got == "$want" ]] || problems+=("the pool shows [$got], wanted [$want]")
    report "$fs: a tune on the other disk" ${problems[@]+"${problems[@]}"}
}
