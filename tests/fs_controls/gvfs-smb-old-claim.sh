# SMB through two gvfs sessions, with the command told by a preloaded
# statfs that no file system is FUSE, so that it trusts gvfs's no-replace
# rename as a claim, as it did before: the sweep across the two clients,
# run alone over 160 steps, must fail. The sweep finds it where the
# standard race does not: it lost in 9 of 160 steps, with the racer on the
# second client 100 to 800 us ahead, where 300 rounds of the race lost in
# none.
# shellcheck source=../filesystems/gvfs-smb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../filesystems/gvfs-smb.sh"
fs_alone=peer
fs_race_rounds=0
fs_race_sweep=160
