# securefs: an encrypted folder on ext4.
fs_mount() {
    base_volume && mkdir -p "$base/cipher" && securefs create --pass 'a passphrase for tests' "$base/cipher" &&
        securefs mount --background -o allow_other --log "$work/securefs.log" --pass 'a passphrase for tests' "$base/cipher" "$1" &&
        until_mounted "$1" && mounted "$1"
}
