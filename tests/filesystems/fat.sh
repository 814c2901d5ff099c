# FAT through fusefat's experimental write support.
fs_mount() { image fat 256M mkfs.vfat && fusefat -o rw+,allow_other "$image" "$1" && mounted "$1"; }

# fusefat loses track of a directory's entries when renames replace entries
# in a directory of more than one cluster, with mv -f alone, so that no
# command can claim names there safely.
fs_collection_fault() {
    local d=$1/replace-check i n
    mkdir -p "$d/from" "$d/to" || return 1
    for ((i = 1; i <= 60; i++)); do echo "$i" >"$d/to/There before number $i.dat"; done
    for ((i = 1; i <= 40; i++)); do
        echo "$i" >"$d/from/f$i"
        : >"$d/to/Replaced number $i long name.dat"
    done
    for ((i = 1; i <= 40; i++)); do mv -f "$d/from/f$i" "$d/to/Replaced number $i long name.dat"; done
    n=$(find "$d/to" -type f | wc -l)
    rm -rf "$d" 2>/dev/null
    ((n != 100)) && echo "mv -f alone shows fusefat's own fault: $n entries where there were 100"
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its server reads an image: no directory behind the mount can be made append-only"
