# What the encfs set-ups share: an encrypted folder on ext4, made in the
# mode that the set-up names.

# encfs_mount MODE DIR: a fresh folder made with --MODE, mounted at DIR.
encfs_mount() {
    base_volume && mkdir -p "$base/cipher" &&
        encfs --"$1" --extpass='echo a passphrase for tests' "$base/cipher" "$2" -- -o allow_other && mounted "$2"
}
