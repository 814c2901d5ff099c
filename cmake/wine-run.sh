#!/bin/sh
# Runs a Windows program under wine in the build's own wine prefix, which is
# set up on first use, and gives its output, its status and its error
# stream.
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
# Even so, under load wine now and then exits at once with a failing status
# and no output at all, having started nothing. Every program that the tests
# run under wine writes something whenever it fails (a GoogleTest program
# its report, tunetag its message), so a run that fails with no output at
# all is taken for one that never started and is run again, at most twice,
# and each such retry is noted in PREFIX.retries. A program that really
# fails in silence fails every time, and so still fails. The program sees
# the same standard input each time, since one that never started read none
# of it.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
tries=0
while :; do
    status=0
    wine "$@" >"$out" 2>"$err" || status=$?
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] || [ "$tries" -ge 2 ]; then
        break
    fi
    tries=$((tries + 1))
    echo "$(date -u +%Y-%m-%dT%H:%M:%SZ) status $status and no output, run again: $*" >>"$WINEPREFIX.retries"
done
cat "$out"
cat "$err" >&2
exit "$status"
