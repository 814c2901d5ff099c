#!/bin/sh
# Writes sample.sid, a small PSID tune of this project's own: a version 2
# header (124 bytes) and a tune whose init and play routines simply return.
#
# Usage: make-sample.sh [OUTPUT]   (default: sample.sid beside this script)
set -eu
out=${1:-$(dirname "$0")/sample.sid}

# field TEXT: a 32-byte text field, NUL padded.
field() {
    printf '%s' "$1"
    head -c $((32 - ${#1})) /dev/zero
}

{
    printf 'PSID'             # magic
    printf '\000\002'         # version 2
    printf '\000\174'         # data offset 0x007c
    printf '\000\000'         # load address taken from the data
    printf '\020\000'         # init address 0x1000
    printf '\020\003'         # play address 0x1003
    printf '\000\001'         # one song
    printf '\000\001'         # start with song 1
    printf '\000\000\000\000' # speed: vertical blank for every song
    field 'Sample Tune'       # title, at byte 22
    field 'The tunetag project'
    field '2026 tunetag'
    printf '\000\024'         # flags: PAL, 6581
    printf '\000\000\000\000' # start page, page length, second and third SID
    printf '\000\020'         # load address 0x1000, little-endian
    printf '\140\352\352\140' # init: RTS, NOP, NOP; play: RTS
} >"$out"
