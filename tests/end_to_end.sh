#!/bin/bash
# The built tunetag end to end: each row of the end-to-end table
# (tests/contract.txt) that holds for this host runs in a fresh directory and
# checks the exit status, the exact bytes on stderr, an empty stdout and what
# the directory holds afterwards. At the end the table's reader checks that
# every row of the host was reported.
#
# The PowerUP object runs in the project's stand-in for ppc.library, which
# writes the process's output stream, where the command's messages go, to
# its standard error.
#
# On AmigaOS the runner is vamos, which has no separate error stream: the
# command's messages arrive on vamos's standard output, so that is what the
# stderr column is checked against there, and vamos's own standard error must
# stay empty, since vamos reports there any file or library that a program
# left open.
#
# Usage: end_to_end.sh TUNETAG   (TUNETAG_RUNNER may name an emulator)
set -u
export LC_ALL=C
# shellcheck source=harness.sh
source "$(dirname "$0")/harness.sh"

tunetag=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sample_tune=$(cd "$(dirname "$0")/../samples" && pwd)/sample.sid
read -r -a runner <<<"${TUNETAG_RUNNER-}"
work=$(mktemp -d "$PWD/e2e-XXXXXX")
chmod 755 "$work"

# Natively the invocation name is set to a name of the test's own, to show
# that the usage line takes it; an emulator passes the path on instead.
host=${TUNETAG_HOST_SYNTAX:-posix}
if ((${#runner[@]} == 0)); then
    invoked=tt-invoked
elif [[ $host == windows ]]; then
    # wine hands the program its own path in DOS form, on drive Z.
    invoked="Z:${tunetag//\//\\}"
elif [[ $host == amiga ]]; then
    # GetProgramName gives the name of the command's file.
    invoked=$(basename "$tunetag")
else
    invoked=$tunetag
fi

# usage_as NAME: the usage text as it names the command.
usage_as() {
    printf -v usage ' Usage: %s psidsong.dat \n Renames a PSID tune file to its tune title plus .dat in the current directory. \n tunetag 1.0, a small tool of the tunetag project. \n' "$1"
}
usage_as "$invoked"

# tune PATH TITLE: a 22-byte header that nothing checks, the title field (the
# title as printf escapes, then NUL padding) and some tune data.
tune() {
    { psid_header; printf "$2"
      printf '\0%.0s' {1..32}; printf 'DATA'; } >"$1"
}
# raw PATH BYTES: exactly these bytes, as printf escapes.
raw() { printf "$2" >"$1"; }

# A case may set away to a directory on another volume; its entries then
# count as the case's own, listed as "away/NAME".
away=
# Every entry with its type (f, d, l, p), NUL-separated and shown with "|".
listing() {
    { find . -mindepth 1 -printf '%y %P\0'
      [[ -z $away ]] || find "$away" -mindepth 1 -printf '%y away/%P\0'; } | sort -z | tr '\0' '|'
}
all_contents() { contents; [[ -z $away ]] || (cd "$away" && contents); }

# A case may also set runner_options, passed to the runner before the
# program, run_in, a directory of the case to run the command in, program, a
# copy of the command to run instead, and, on a native run, wrapper, a
# command that runs it (its invocation name is then its path).
runner_options=()
run_in=.
program=
wrapper=()
run_tunetag() {
    cd "$run_in" || exit 1
    local command=${program:-$tunetag}
    if [[ ${as_nobody-} == 1 ]]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups "${runner[@]}" "$command" "$@"
    elif ((${#wrapper[@]} > 0)); then
        "${wrapper[@]}" "$command" "$@"
    elif ((${#runner[@]} == 0)); then
        (exec -a "$invoked" "$command" "$@")
    else
        "${runner[@]}" "${runner_options[@]}" "$command" "$@"
    fi
}
# copy_as NAME: a copy of the command, outside the case's directory, under
# another file name.
copy_as() {
    mkdir -p "$work/copies"
    cp "$tunetag" "$work/copies/$1"
    program=$work/copies/$1
}

# row NAME STATUS STDERR LISTING SETUP [ARGUMENT...]
row() {
    local name=$1 want_status=$2 want_err=$3 want_list=$4 setup=$5
    shift 5
    local dir status
    dir=$(mktemp -d "$work/case-XXXXXX")
    pushd "$dir" >/dev/null || exit 1
    eval "$setup"
    local before
    before=$(all_contents)
    # The streams are caught off the file system under test, which may not
    # keep a file whole that several processes write and close.
    rm -f "$streams/out" "$streams/err"
    timeout 20 bash -c "$(declare -f run_tunetag); $(declare -p runner runner_options run_in program wrapper tunetag invoked); as_nobody=${as_nobody-0}; run_tunetag \"\$@\"" \
        tunetag "$@" >"$streams/out" 2>"$streams/err" </dev/null
    status=$?
    local problems=()
    if [[ $host == amiga ]]; then
        mv "$streams/err" "$streams/vamos-err"
        mv "$streams/out" "$streams/err"
        : >"$streams/out"
        [[ -s $streams/vamos-err ]] && problems+=("vamos said [$(cat -v "$streams/vamos-err")]")
    fi
    ((status == 124)) && problems+=("it did not finish within 20 seconds")
    ((status == want_status)) || problems+=("status $status, wanted $want_status")
    printf '%s' "$want_err" | cmp -s - "$streams/err" ||
        problems+=("stderr was [$(cat -v "$streams/err")], wanted [$(printf '%s' "$want_err" | cat -v)]")
    [[ -s $streams/out ]] && problems+=("stdout was not empty: [$(cat -v "$streams/out")]")
    local got_list
    got_list=$(listing)
    [[ $got_list == "$want_list" ]] || problems+=("listing [$(printf '%s' "$got_list" | cat -v)], wanted [$(printf '%s' "$want_list" | cat -v)]")
    [[ $(all_contents) == "$before" ]] || problems+=("file contents changed")
    popd >/dev/null || exit 1
    [[ -z $away ]] || rm -rf "$away"
    away=
    runner_options=()
    run_in=.
    program=
    wrapper=()
    report "$name" ${problems[@]+"${problems[@]}"}
}

# The rows come from the table, for this host.
if [[ $host == windows ]]; then
    table_host=wine
elif [[ $host == amiga ]]; then
    table_host=vamos
elif [[ $host == powerup ]]; then
    table_host=powerup
elif ((${#runner[@]} == 0)); then
    table_host=native
else
    table_host=qemu
fi

# Another volume, for the row that needs one.
shm=/dev/shm/tunetag-e2e-$$
# needs WHAT...: whether this host can give what a row needs; says why not.
unmet=
as_nobody=0
meets() {
    unmet=
    as_nobody=0
    for need in "$@"; do
        case $need in
        strace)
            command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null ||
                unmet="strace cannot trace the command here"
            ;;
        other-volume)
            [[ -d /dev/shm && $(stat -c %d /dev/shm) != $(stat -c %d "$work") ]] ||
                unmet="/dev/shm is missing or on the volume of $work"
            ;;
        unprivileged)
            # Root reads and writes any file, so these rows run as an
            # unprivileged user, in a row directory that this user may write.
            if [[ $(id -u) == 0 ]]; then
                if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$work"; then
                    as_nobody=1
                else
                    unmet="running as root, and no unprivileged user can reach $work"
                fi
            fi
            ;;
        esac
    done
    [[ -z $unmet ]]
}

table=$(mktemp)
results=$(mktemp)
streams=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work" "$shm" "$table" "$results" "$streams"' EXIT
# A run that is stopped still cleans up after itself.
trap 'exit 143' TERM INT HUP
python3 "$(dirname "$0")/contract.py" shell "$table_host" >"$table" || { echo "FAIL the table cannot be read"; exit 1; }
while IFS=$'\x1f' read -r -d $'\x1e' name status err_kind err_value listing needs setup arguments; do
    if [[ $err_kind == usage ]]; then
        usage_as "${err_value:-$invoked}"
        want_err=$usage
    else
        want_err=$err_value
    fi
    read -r -a needed <<<"$needs"
    if ! meets ${needed[@]+"${needed[@]}"}; then
        skip "$name" "$unmet"
        continue
    fi
    eval "words=($arguments)"
    row "$name" "$status" "$want_err" "$listing" "$setup" ${words[@]+"${words[@]}"}
done <"$table" >"$results"
cat "$results"
python3 "$(dirname "$0")/contract.py" check "$table_host" "$results" || failures=$((failures + 1))

summary
