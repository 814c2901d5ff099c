# tmpfs, judged against a table whose row for it has the identity probe's
# first answer inverted (TUNETAG_FS_DOCS): the check against the docs must
# fail.
# shellcheck source=../filesystems/tmpfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/tmpfs.sh"
fs_alone=documented
