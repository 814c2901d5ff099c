# cryfs: an encrypted folder on ext4, stored as blocks of one size.
fs_mount() {
    base_volume && mkdir -p "$base/cipher" &&
        echo 'a passphrase for tests' | CRYFS_FRONTEND=noninteractive CRYFS_NO_UPDATE_CHECK=true \
            cryfs --cipher aes-256-gcm --blocksize 32768 "$base/cipher" "$1" -- -o allow_other && mounted "$1"
}
# Why the undo, which makes a directory behind the mount append-only, is not run.
fs_no_undo="it stores blocks, not directories: none behind the mount can be made append-only"
