# The FFS-INTL set-up with its volume made as plain FFS: the check of the
# volume's dostype, run alone, must fail.
# shellcheck source=../filesystems/_affs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/_affs.sh"
affs_dostype=intl
affs_made_as=ffs
fs_alone=extra
