# tmpfs, with the set-up naming neither the directories behind its mount nor
# why it has none: the layer must fail the undo.
# shellcheck source=../filesystems/tmpfs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/tmpfs.sh"
unset fs_no_undo
