# What the encfs set-ups share: an encrypted folder on ext4, made in the
# mode that the set-up names.

# encfs_mount MODE DIR: a fresh folder made with --MODE, mounted at DIR.
encfs_mount() {
    base_volume && mkdir -p "$base/cipher" &&
        encfs --"$1" --extpass='echo a passphrase for tests' "$base/cipher" "$2" -- -o allow_other && mounted "$2"
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its names are encrypted behind the mount: no directory there is known to be the mount's"
