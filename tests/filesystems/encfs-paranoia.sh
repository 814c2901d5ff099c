# encfs in its paranoia mode, whose names depend on their directory, so
# that it makes no hard links.
# shellcheck source=_encfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_encfs.sh"
fs_mount() { encfs_mount paranoia "$1"; }
