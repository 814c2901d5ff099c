# encfs in its standard mode.
# shellcheck source=_encfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_encfs.sh"
fs_mount() { encfs_mount standard "$1"; }
