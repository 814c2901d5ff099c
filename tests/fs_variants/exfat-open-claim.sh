# exFAT through exfat-fuse, with the command made to claim names through a
# descriptor (mknod refused, by a seccomp filter in its wrapper): the way
# that a file system without nodes for files leaves, end to end.
# shellcheck source=../filesystems/exfat.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/exfat.sh"
fs_rules=exfat
