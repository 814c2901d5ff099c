#!/bin/sh
# Runs a Windows program under wine in the build's own wine prefix, which is
# set up on first use.
#
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]
set -eu
WINEPREFIX=$1
shift
WINEDEBUG=-all
# wine turns Unix names and arguments into UTF-16 through the locale, so it
# needs a UTF-8 one to carry every name.
LC_ALL=C.UTF-8
export WINEPREFIX WINEDEBUG LC_ALL
if [ ! -e "$WINEPREFIX/.tunetag-ready" ]; then
    mkdir -p "$WINEPREFIX"
    # Tests start in parallel; the first one sets the prefix up for all.
    (
        flock 9
        if [ ! -e "$WINEPREFIX/.tunetag-ready" ]; then
            wineboot -i >/dev/null 2>&1 || true
            wineserver -w || true
            touch "$WINEPREFIX/.tunetag-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
