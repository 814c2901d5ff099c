#!/bin/sh
# Writes the fuzzers' seed corpus: short files, files of 22 and 23 bytes, a
# full 32-byte field, and fields with NUL, newline and separator bytes.
#
# Usage: make-corpus.sh [DIRECTORY]   (default: corpus beside this script)
set -eu
dir=${1:-$(dirname "$0")/corpus}
mkdir -p "$dir"
header='PSID\0\2\0\174\0\0\20\0\20\3\0\1\0\1\0\0\0\0'
seed() { printf "$2" >"$dir/$1"; }

seed empty ''
seed short 'PSID'
seed bytes-21 'PSID\0\2\0\174\0\0\20\0\20\3\0\1\0\1\0\0\0'
seed bytes-22 "$header"
seed bytes-23 "${header}Q"
seed title "${header}Sample Tune\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
seed field-32 "${header}ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
seed nul-first "${header}\0Hidden title"
seed nul-then-newline "${header}abc\0de\nf"
seed newline-fifth "${header}abcd\nefgh"
seed newline-24th "${header}nnnnnnnnnnnnnnnnnnnnnnn\nrest"
seed high-bytes "${header}a\377b\200\351"
seed slash "${header}Rock/Pop Mix\0"
seed colon "${header}Work:Tune\0"
seed backslash "${header}C:\\\\tunes\\\\x\0"
seed not-psid 'GIF89a................Plain\0'
# Text for the WTF-8 codec: well-formed sequences of each length, unpaired
# surrogates, and malformed sequences.
seed utf8 'caf\303\251 \342\231\253 \360\237\216\265'
seed wtf8-surrogates '\355\240\200a\355\277\277\355\240\274\355\276\265'
seed utf8-malformed '\200\300\200\340\237\277\364\220\200\200\342\231'
# Argument lines for the AmigaDOS splitter: blanks, the shell's quoting, an
# unterminated quote, and a NUL.
seed amiga-line 'Work:tunes/a "Sample Tune" /up\n'
seed amiga-quoting '"a b*"c**d*N*E*x" "" "open'
seed amiga-nul 'a\0b "c\0d"'
