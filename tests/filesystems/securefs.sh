# securefs: an encrypted folder on ext4.
fs_mount() {
    base_volume && mkdir -p "$base/cipher" && securefs create --pass 'a passphrase for tests' "$base/cipher" &&
        securefs mount --background -o allow_other --log "$work/securefs.log" --pass 'a passphrase for tests' "$base/cipher" "$1" &&
        until_mounted "$1" && mounted "$1"
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="its names are encrypted behind the mount: no directory there is known to be the mount's"
