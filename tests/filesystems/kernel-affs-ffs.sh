# An Amiga FFS (DOS\1) volume through Linux's own affs, in the machine that
# boots Debian's kernel.
# shellcheck source=_affs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_affs.sh"
