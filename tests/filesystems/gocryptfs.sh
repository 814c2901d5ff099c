# gocryptfs: an encrypted folder on ext4, its names encrypted too.
fs_mount() {
    base_volume && mkdir -p "$base/cipher" && echo 'a passphrase for tests' >"$work/pass" &&
        gocryptfs -q -init -passfile "$work/pass" -scryptn 10 "$base/cipher" &&
        gocryptfs -q -passfile "$work/pass" -allow_other "$base/cipher" "$1" && mounted "$1"
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it renames without replacing in one step: there is no second name to take back"
