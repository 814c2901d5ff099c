# rclone over sftp to an sshd of its own on 127.0.0.1, with --vfs-cache-mode off.
# A second rclone mount of the remote is no second client here: each checks
# its own view of a directory, and then asks the remote to write or move to
# a path, which replaces whatever the other put there since
# (docs/filesystems.md gives the figures).
# shellcheck source=_rclone.sh
source "$(dirname "${BASH_SOURCE[0]}")/_rclone.sh"
