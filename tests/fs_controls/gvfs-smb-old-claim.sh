# SMB through two gvfs sessions, with the command told by a preloaded
# statfs that no file system is FUSE, so that it trusts gvfs's no-replace
# rename as a claim, as it did before: the race across the two clients, run
# alone over 120 rounds, must fail (it lost in 2 of 40).
# shellcheck source=../filesystems/gvfs-smb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/gvfs-smb.sh"
fs_alone=peer
# The standard race alone, whose failures are of one form.
unset fs_race_sweep
fs_race_rounds=120
