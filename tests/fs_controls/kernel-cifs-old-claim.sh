# The kernel's SMB client, with the command told by a preloaded statfs that
# no file system is SMB, so that it claims names with the client's
# no-replace rename: the race across the two clients, run alone over 120
# rounds, must fail.
# shellcheck source=../filesystems/kernel-cifs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/kernel-cifs.sh"
fs_alone=peer
# 40 rounds once lost nothing, where they had lost before: 120.
fs_race_rounds=120
