# Shared by the shell test tables: counting and reporting cases, a tune
# file's header, and the contents of a directory's files.

failures=0
passes=0
skips=0

# report NAME [PROBLEM...]: a case passes when it has no problems.
report() {
    local name=$1
    shift
    if (($#)); then
        failures=$((failures + 1))
        printf 'FAIL %s\n' "$name"
        printf '     %s\n' "$@"
    else
        passes=$((passes + 1))
        printf 'ok   %s\n' "$name"
    fi
}

skip() { skips=$((skips + 1)); printf 'skip %s: %s\n' "$1" "$2"; }

# wait_until SECONDS COMMAND...: polls COMMAND until it holds.
wait_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}

# The closing line that CTest's log shows, and the script's status.
summary() {
    printf '%d passed, %d failed, %d skipped\n' "$passes" "$failures" "$skips"
    ((failures == 0))
}

# The contents of all regular files below here, whatever their names, so
# that a case can tell that no byte was lost or changed.
contents() { find . -type f -exec sh -c 'for f; do cksum <"$f"; done' sh {} + | sort; }

# The 22 bytes of a PSID header in front of the title field; nothing checks them.
psid_header() { printf 'PSID\0\2\0\x7c\0\0\x10\0\x10\x03\0\x01\0\x01\0\0\0\0'; }
