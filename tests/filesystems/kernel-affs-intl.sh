# An Amiga FFS-INTL (DOS\3) volume through Linux's own affs, in the machine that
# boots Debian's kernel.
# shellcheck source=_affs.sh
source "$(dirname "${BASH_SOURCE[0]}")/_affs.sh"
