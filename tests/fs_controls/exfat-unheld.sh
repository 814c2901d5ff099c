# exfat-fuse, with the command's signal mask left alone by a seccomp filter
# in its wrapper: its stopped collection, run alone, must leave empty claims.
# shellcheck source=../filesystems/exfat.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/exfat.sh"
fs_alone=interrupted
# A stop finds a command between its two steps now and then: many stops
# make the control's failure sure.
fs_stops=40
