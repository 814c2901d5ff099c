#!/bin/bash
# The built tunetag end to end: each case runs in a fresh directory and checks
# the exit status, the exact bytes on stderr, an empty stdout and what the
# directory holds afterwards.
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
trap 'chmod -R u+rwx "$work"; rm -rf "$work" "/dev/shm/tunetag-e2e-$$"' EXIT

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
      head -c 32 /dev/zero; printf 'DATA'; } >"$1"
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
    timeout 20 bash -c "$(declare -f run_tunetag); $(declare -p runner runner_options run_in program wrapper tunetag invoked); as_nobody=${as_nobody-0}; run_tunetag \"\$@\"" \
        tunetag "$@" >../out 2>../err </dev/null
    status=$?
    local problems=()
    if [[ $host == amiga ]]; then
        mv ../err ../vamos-err
        mv ../out ../err
        : >../out
        [[ -s ../vamos-err ]] && problems+=("vamos said [$(cat -v ../vamos-err)]")
    fi
    ((status == 124)) && problems+=("it did not finish within 20 seconds")
    ((status == want_status)) || problems+=("status $status, wanted $want_status")
    printf '%s' "$want_err" | cmp -s - ../err || problems+=("stderr was [$(cat -v ../err)], wanted [$(printf '%s' "$want_err" | cat -v)]")
    [[ -s ../out ]] && problems+=("stdout was not empty: [$(cat -v ../out)]")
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

sample='mkdir songs; tune songs/tune1 "Sample Tune"'
# Rows for every host. Each rename is of a file that the command holds open.
#   name                        status stderr                              listing afterwards                           setup                                         arguments
row "no argument"               1 "$usage"                              ''                                             ''
row "two arguments"             1 "$usage"                              'f a|f b|'                                     'tune a A; tune b B'                           a b
row "three arguments"           1 "$usage"                              'f a|'                                         'tune a A'                                     a a a
row "missing path"              1 $'Unable to open file: songs/none\n'  ''                                             ''                                             songs/none
row "empty path"                1 $'Unable to open file: \n'            ''                                             ''                                             ''
row "directory"                 1 $'Unable to open file: songs\n'       'd songs|'                                     'mkdir songs'                                  songs
row "sample tune"               0 ''                                    'd songs|f Sample Tune.dat|'                   "$sample"                                      songs/tune1
row "target already exists"     0 ''                                    'd songs|f Sample Tune.dat|f songs/tune1|'    "$sample; raw 'Sample Tune.dat' mine"          songs/tune1
row "target is a directory"     0 ''                                    'd Sample Tune.dat|d songs|f songs/tune1|'    "$sample; mkdir 'Sample Tune.dat'"             songs/tune1
row "already bears its name"    0 ''                                    'f Sample Tune.dat|'                           "tune 'Sample Tune.dat' 'Sample Tune'"         'Sample Tune.dat'
row "title with slash"          0 ''                                    'f tune|'                                      "tune tune 'Rock/Pop Mix'"                     tune
row "title of 32 bytes"         0 ''                                    'f ABCDEFGHIJKLMNOPQRSTUVWX.dat|'              "tune tune ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"   tune
row "title after NUL dropped"   0 ''                                    'f abc.dat|'                                   "tune tune 'abc\\0def'"                        tune
row "empty title"               0 ''                                    'f .dat|'                                      "tune tune ''"                                 tune
row "empty file"                0 ''                                    'f .dat|'                                      "raw tune ''"                                  tune
row "file of 22 bytes"          0 ''                                    'f .dat|'                                      "psid_header >tune"                             tune
row "file of 23 bytes"          0 ''                                    'f Q.dat|'                                     "{ psid_header; printf Q; } >tune"              tune
row "short file, .dat exists"   0 ''                                    'f .dat|f tune|'                               "raw tune 'PSID'; raw .dat other"              tune
row "not a PSID file"           0 ''                                    'f Plain.dat|'                                 "raw tune 'GIF89a................Plain\\0'"      tune
row "path beginning with dash"  0 ''                                    'f Dash.dat|'                                  "tune -x Dash"                                 -x
row "option-like missing path"  1 $'Unable to open file: --help\n'      ''                                             ''                                             --help
row "bundled sample tune"       0 ''                                    'f Sample Tune.dat|'                           "cp \"$sample_tune\" tune.sid"                tune.sid

if [[ $host == posix ]]; then
# Rows for POSIX hosts: bytes in names, FIFOs, symlinks and permission bits.
row "fifo without writer"       1 $'Unable to open file: pipe\n'        'p pipe|'                                      'mkfifo pipe'                                  pipe
row "dangling symlink"          1 $'Unable to open file: link\n'        'l link|'                                      'ln -s gone link'                              link
row "path with blank and bytes" 1 $'Unable to open file: a b\xff%s\n'   ''                                             ''                                             $'a b\xff%s'
row "target is a dangling link" 0 ''                                    'd songs|f songs/tune1|l Sample Tune.dat|'    "$sample; ln -s gone 'Sample Tune.dat'"        songs/tune1
row "title with colon"          0 ''                                    'f Work:Tune.dat|'                             "tune tune 'Work:Tune'"                        tune
row "title with newline"        0 ''                                    $'f abcd\n.dat|'                               "tune tune 'abcd\\nefgh'"                      tune
row "title with 0xff"           0 ''                                    $'f a\xffb.dat|'                               "tune tune 'a\\xffb'"                          tune
row "reserved name is a file"   0 ''                                    'f CON.dat|'                                   "tune tune CON"                                tune
row "symlink entry is renamed"  0 ''                                    'd songs|f songs/tune1|l Sample Tune.dat|'    "$sample; ln -s songs/tune1 link"              link

# A short write on stderr is finished from where it stopped: strace makes
# the first writev report 5 bytes written without writing any, so exactly the
# rest of the message must follow. LeakSanitizer cannot run under ptrace, so
# a sanitizer build runs without it here.
if ((${#runner[@]} == 0)) && command -v strace >/dev/null && strace -qq -o /dev/null true 2>/dev/null; then
    row "short write on stderr" 1 $'e to open file: no-such-file\n'    ''                                             "wrapper=(env ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e trace=writev -e inject=writev:retval=5:when=1)" no-such-file
else
    skip "short write on stderr" "strace cannot trace the command here"
fi

# A rename that is refused for another reason than a taken name is as
# silent, and leaves everything as it was.
shm=/dev/shm/tunetag-e2e-$$
if [[ -d /dev/shm && $(stat -c %d /dev/shm) != $(stat -c %d "$work") ]]; then
    row "file on another volume" 0 ''                                   'f away/tune1|'                                "away=$shm; mkdir \$away; tune \$away/tune1 'Sample Tune'" "$shm/tune1"
else
    skip "file on another volume" "/dev/shm is missing or on the volume of $work"
fi

# Root reads and writes any file, so these cases run as an unprivileged user,
# in a case directory that this user may write.
unprivileged_rows() {
    row "unreadable file"       1 $'Unable to open file: tune\n'        'f tune|'                                      "tune tune T; chmod 0 tune; chmod 777 ."       tune
    row "unwritable directory"  0 ''                                    'd songs|f songs/tune1|'                       "$sample; chmod 555 songs; chmod 777 ."        songs/tune1
    # The file is opened for reading alone, so a file that may not be
    # written, and is not even this user's, still renames.
    row "read-only file renames" 0 ''                                   'f T.dat|'                                     "tune tune T; chmod 444 tune; chmod 777 ."     tune
}
if [[ $(id -u) != 0 ]]; then
    unprivileged_rows
elif command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$work"; then
    as_nobody=1
    unprivileged_rows
    as_nobody=0
else
    for name in "unreadable file" "unwritable directory" "read-only file renames"; do
        skip "$name" "running as root, and no unprivileged user can reach $work"
    done
fi
elif [[ $host == windows ]]; then
# Rows for Windows: its separators and device names, and names in UTF-16
# (the listing shows them as the UTF-8 that the host file system stores).
row "device NUL"                1 $'Unable to open file: NUL\n'         ''                                             ''                                             NUL
row "device con in lower case"  1 $'Unable to open file: con\n'         ''                                             ''                                             con
row "non-ASCII missing path"    1 $'Unable to open file: caf\xc3\xa9 \xe2\x99\xab\n' ''                                ''                                             $'caf\xc3\xa9 \xe2\x99\xab'
row "non-ASCII path renames"    0 ''                                    'f Sample Tune.dat|'                           $'tune "caf\xc3\xa9 \xe2\x99\xab" "Sample Tune"' $'caf\xc3\xa9 \xe2\x99\xab'
row "title with backslash"      0 ''                                    'f tune|'                                      "tune tune 'Rock\\\\\\\\Pop'"                  tune
row "title with drive letter"   0 ''                                    'f tune|'                                      "tune tune 'C:x'"                              tune
row "title with stream colon"   0 ''                                    'f tune|'                                      "tune tune 'a:b'"                              tune
row "title in Windows-1252"     0 ''                                    $'f Caf\xc3\xa9 \xc3\xbf\xe2\x82\xac.dat|'      "tune tune 'Caf\\xe9 \\xff\\x80'"              tune
row "reserved device name"      0 ''                                    'f tune|'                                      "tune tune con"                                tune
row "reserved name, superscript" 0 ''                                   'f tune|'                                      "tune tune 'LPT\\xb9.x'"                       tune
row "title Windows forbids"     0 ''                                    'f tune|'                                      "tune tune '<?>'"                              tune
# Names that differ only in case are one name on Windows: a file that holds
# the name in another case keeps it, and both stay as they were.
row "target in another case"    0 ''                                    'd songs|f sample tune.dat|f songs/tune1|'    "$sample; raw 'sample tune.dat' mine"          songs/tune1
else
# Rows for AmigaOS: volumes, "/" for the parent, ":" as a separator, the
# Amiga's character set, its devices and the shell's quoting. The title's
# bytes are ISO-8859-1 there, and vamos names a host file with each
# character's UTF-8 form. A lone "*" cannot pass through vamos's quoting, so
# that row hands the command its argument line itself.
row "path on a volume"          0 ''                                    'd songs|f Sample Tune.dat|'                   "$sample; runner_options=(-V \"work:\$PWD\" --cwd work:)" 'work:songs/tune1'
row "path that goes up"         0 ''                                    'd named|f named/Sample Tune.dat|'             "mkdir named; tune tune1 'Sample Tune'; run_in=named" /tune1
row "title with colon"          0 ''                                    'f tune|'                                      "tune tune 'Work:Tune'"                        tune
row "title in ISO-8859-1"       0 ''                                    $'f Caf\xc3\xa9 \xc3\xbf\xc2\x80.dat|'     "tune tune 'Caf\\xe9 \\xff\\x80'"              tune
row "device NIL:"               1 $'Unable to open file: NIL:\n'        ''                                             ''                                             NIL:
row "console *"                 1 $'Unable to open file: *\n'           'f tune|'                                      "tune tune T; runner_options=(--line '*')"
row "console window CON:"       1 $'Unable to open file: CON:0/0/200/50/t\n' ''                                     ''                                             CON:0/0/200/50/t
row "blanks, quote and star"    0 ''                                    'f Sample Tune.dat|'                           $'tune \'a b"c*d\' "Sample Tune"'             'a b"c*d'
row "file on another volume"    0 ''                                    'd away|f away/tune1|'                         "mkdir away; tune away/tune1 'Sample Tune'; runner_options=(-V \"away:\$PWD/away\")" away:tune1
# Only a lone "*" is the console: a name that begins with a star is a file.
row "file named *x"             0 ''                                    'f Sample Tune.dat|'                           "tune '*x' 'Sample Tune'"                      '*x'
# The shell passes at most 512 bytes: a path that long is opened, and a line
# one byte longer is a usage error.
long=$(printf 'p%.0s' {1..512})
row "path of 512 bytes"         1 "Unable to open file: $long"$'\n'   ''                                             "runner_options=(--line $long)"
row "line of 513 bytes"         1 "$usage"                              ''                                             "runner_options=(--line ${long}q)"
# The usage line names the command as it was started; a name longer than
# the 107 bytes that the start-up makes room for is not shown.
name=$(printf 'n%.0s' {1..107})
usage_as "$name"
row "command under a long name" 1 "$usage"                              ''                                             "copy_as $name"
usage_as tunetag
row "name that does not fit"    1 "$usage"                              ''                                             "copy_as ${name}m"
usage_as "$invoked"
fi

summary
