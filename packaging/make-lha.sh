#!/bin/sh
# Makes the Aminet archive: a tunetag folder with the command, its readme and
# the licence, packed with jlha, so that two builds of one source give the
# same bytes.
#
# Usage: make-lha.sh OUT.lha PROGRAM README LICENSE SOURCE-DIRECTORY
#
# Every member bears the time in SOURCE_DATE_EPOCH, or when that is unset the
# last commit's, or outside git the changelog's. Header level 2 stores that
# time as Unix time and no owner or mode, so neither the time zone nor the
# umask reaches the archive; the members go in in a fixed order.
set -eu
out=$1 program=$2 readme=$3 licence=$4 source=$5
if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null) ||
        SOURCE_DATE_EPOCH=$(stat -c %Y "$source/packaging/changelog")
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/tunetag"
cp "$program" "$stage/tunetag/tunetag"
cp "$readme" "$stage/tunetag/tunetag.readme"
cp "$licence" "$stage/tunetag/LICENSE"
touch -d "@$SOURCE_DATE_EPOCH" "$stage/tunetag"/*
rm -f "$out"
# jlha names the archive relative to where it runs.
case $out in /*) ;; *) out=$PWD/$out ;; esac
(cd "$stage" && TZ=UTC jlha c2o5q "$out" tunetag/tunetag tunetag/tunetag.readme tunetag/LICENSE) >/dev/null
[ -s "$out" ]
