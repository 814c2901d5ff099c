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
mkdir -p "$WINEPREFIX"
# Tests start in parallel; the first one sets the prefix up for all.
# Each then makes sure of a wineserver that stays a minute after its last
# client, so that the tests, which start wine one after another and in
# parallel, do not meet one that is shutting down: under load a wine that
# connects to a server on its way out starts nothing, and fails with no
# output. The first program of a new server starts wine's own services,
# which last as long as the server; they are started here with no stream of
# the test's, since a test ends only when every holder of its streams has
# closed them, nor the lock, which would be held for as long as they run.
(
    flock 9
    if [ ! -e "$WINEPREFIX/.tunetag-ready" ]; then
        wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
        wineserver -w 9>&- || true
        touch "$WINEPREFIX/.tunetag-ready"
    fi
    if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
        wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
