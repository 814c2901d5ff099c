#!/bin/bash
# Runs the README's shell blocks as written, in a fresh Debian 12 system
# made with mmdebstrap, once as root in /root and once as an ordinary user
# with sudo, each on its own clone of this repository: the Quick start, each
# Install block with the removal line that the text gives for it, and the
# collection forms. After each step it checks what the README says the step
# gives. The commands come from the README's own text, so an edit that
# breaks one fails here.
#
# Usage: scripts/check-readme.sh [--readme FILE] [--only KIND,...] [root|user]...
#   as root; default: both, at once. FILE is the README whose blocks run
#   (default: this repository's), and KIND a block's kind below, the only
#   ones then run (the Quick start's installs the tools that the others
#   need in a fresh system); the checks' own controls use both.
set -euo pipefail
export LC_ALL=C
repo=$(cd "$(dirname "$0")/.." && pwd)
readme=$repo/README.md only=
while (($#)); do
    case $1 in
    --readme) readme=$(realpath -- "$2"); shift 2 ;;
    --only) only=,$2,; shift 2 ;;
    *) break ;;
    esac
done
who=("$@")
((${#who[@]})) || who=(root user)

if [[ $(id -u) != 0 ]]; then
    echo "check-readme: making and entering a fresh system needs root" >&2
    exit 1
fi
command -v mmdebstrap >/dev/null || { echo "check-readme: needs mmdebstrap" >&2; exit 1; }

# The README's fenced sh blocks, one file each, the fence's indent taken off;
# each "install the tools first: `COMMAND`" that comes before a block, after
# the one before it; and each "Remove it with `COMMAND`" that follows a
# block, before the next.
blocks=$(mktemp -d "${TMPDIR:-/tmp}/check-readme-XXXXXX")
trap 'rm -rf "$blocks"' EXIT
# A check that is stopped hands the signal on to the systems under way and
# waits for each to take itself down.
pids=()
stopped() {
    trap '' TERM INT HUP
    ((${#pids[@]} == 0)) || kill -TERM "${pids[@]}" 2>/dev/null || true
    wait || true
    exit 143
}
trap stopped TERM INT HUP
python3 - "$readme" "$blocks" <<'EOF'
import os, re, sys
text = open(sys.argv[1], encoding="utf-8").read()
out = sys.argv[2]
fences = list(re.finditer(r"^( *)```sh\n(.*?)^\1```\n", text, re.S | re.M))
for i, m in enumerate(fences):
    indent = len(m.group(1))
    lines = [l[indent:] for l in m.group(2).splitlines()]
    with open(os.path.join(out, "%02d.sh" % i), "w") as f:
        f.write("\n".join(lines) + "\n")
    before = text[fences[i - 1].end() if i else 0:m.start()]
    after = text[m.end():fences[i + 1].start() if i + 1 < len(fences) else len(text)]
    for suffix, pattern, where in (("before", r"install the tools first:\s+`([^`]+)`", before),
                                   ("remove", r"Remove it with\s+`([^`]+)`", after)):
        found = re.search(pattern, where)
        if found:
            with open(os.path.join(out, "%02d.%s.sh" % (i, suffix)), "w") as f:
                f.write(re.sub(r"\s*\n\s*", " ", found.group(1)) + "\n")
EOF

# What a block does, told by a command that only it has: quickstart, deb,
# static, install, windows, amiga, the collection (its trial and its run),
# its undo, convmv, or other.
kind_of() {
    local block=$1
    if grep -q 'install-test-deps' "$block"; then echo quickstart
    elif grep -q 'cpack -G DEB' "$block"; then echo deb
    elif grep -q 'strip-components' "$block"; then echo static
    elif grep -q 'cmake --install' "$block"; then echo install
    elif grep -q 'preset mingw' "$block"; then echo windows
    elif grep -q 'preset amiga' "$block"; then echo amiga
    elif grep -q 'tunetag-collection --undo' "$block"; then echo undo
    elif grep -q 'tunetag-collection --trial' "$block"; then echo collection
    elif grep -q 'convmv' "$block"; then echo convmv
    else echo other
    fi
}
declare -A label=([quickstart]="the Quick start" [deb]="the Debian package"
    [static]="the static tarball, found on the PATH, leaving a private ~/.local/share as it was"
    [install]="cmake --install" [windows]="the Windows zip" [amiga]="the AmigaOS archive"
    [collection]="tunetag-collection with the static build: its trial renames nothing and tells the run, which renames as the rule says"
    [undo]="tunetag-collection's undo, which puts back the collection byte for byte"
    [convmv]="convmv on the named collection: every name UTF-8, no file lost" [other]="a block")
# The collection's blocks, which run with the static build in place.
collection_kinds=(collection undo convmv)
# The ways in that a removal line must follow.
removable=(deb static install)

# checks_for KIND: what the step must give, run in the block's own shell,
# after it.
checks_for() {
    case $1 in
    quickstart)
        echo 'grep -q "Sample Tune\.dat\$" "$log" || { echo "no Sample Tune.dat listed"; exit 1; }'
        echo 'left=$(find /tmp -mindepth 2 -maxdepth 2 -path "/tmp/tmp.*/Sample Tune.dat"); test -z "$left" || { echo "the scratch directory is left: $left"; exit 1; }' ;;
    deb)
        echo 'dpkg -s tunetag >/dev/null && test "$(command -v tunetag)" = /usr/bin/tunetag && renames_sample && test -f /usr/share/man/man1/tunetag.1.gz'
        echo 'test "$(command -v tunetag-collection)" = /usr/bin/tunetag-collection && test -f /usr/share/man/man1/tunetag-collection.1.gz' ;;
    static)
        echo 'test "$(command -v tunetag)" = "$HOME/.local/bin/tunetag" && renames_sample'
        echo 'test "$(command -v tunetag-collection)" = "$HOME/.local/bin/tunetag-collection"'
        echo 'test "$(stat -c "%a %Y" "$HOME/.local/share")" = "700 978307200" || { echo "~/.local/share is now [$(stat -c "%a %y" "$HOME/.local/share")]"; exit 1; }'
        # A new account's ~/.profile, from /etc/skel, puts the folder on PATH.
        echo 'if [ "$(id -u)" != 0 ]; then test "$(bash -lc "command -v tunetag")" = "$HOME/.local/bin/tunetag"; fi' ;;
    install)
        echo 'test "$(command -v tunetag)" = /usr/local/bin/tunetag && renames_sample'
        echo 'test "$(command -v tunetag-collection)" = /usr/local/bin/tunetag-collection' ;;
    windows)
        echo 'unzip -l build/mingw/tunetag-1.0-windows-x86_64.zip 2>/dev/null | grep -q tunetag.exe || test -s build/mingw/tunetag-1.0-windows-x86_64.zip'
        echo '! grep -A3 "Manually-specified variables were not used" "$log"' ;;
    amiga)
        echo 'test -s build/amiga/tunetag.lha && test -s build/amiga/tunetag.readme' ;;
    collection)
        echo 'python3 "$HOME/tunetag/bench/collection.py" check "$HOME/tunes/incoming" "$HOME/tunes/named" "$tunes"'
        echo 'counted "renamed: %d, kept their names: %d"'
        echo 'counted "would rename: %d, would keep their names: %d"'
        # The trial's lines, in the run's words, are the run's.
        echo 'trial=$(sed -n "/^would rename: /,/^renamed: /p" "$log" | sed "\$d; s/^would rename: /renamed: /; s/would keep/kept/")'
        echo 'run=$(sed -n "/^renamed: /,\$p" "$log")'
        echo 'test -n "$run" && test "$trial" = "$run" || { echo "the trial told [$(head -c 300 <<<"$trial")], the run [$(head -c 300 <<<"$run")]"; exit 1; }'
        echo 'test "$(($(wc -l <"$HOME/tunes/renames.log") - 1))" = "$(find "$HOME/tunes/named" -type f -printf . | wc -c)" || { echo "the log does not hold each rename"; exit 1; }' ;;
    undo)
        echo 'test "$(listing | grep -vE "(^| /root| /home/[^/]*)/?(tunes/)?(named|renames\.log)( |/|$)")" = "$before" || { echo "the undo did not put back the collection as it was"; exit 1; }' ;;
    convmv)
        echo 'python3 - "$HOME/tunes/named" "$count" <<"EOF"'
        echo 'import os, sys'
        echo 'names = os.listdir(os.fsencode(sys.argv[1]))'
        echo 'bad = [n for n in names if not n.decode("utf-8", "replace").encode() == n]'
        echo 'assert not bad and len(names) == int(sys.argv[2]), (bad[:5], len(names), sys.argv[2])'
        echo 'EOF' ;;
    esac
}
# What a collection block's step does before the block: a fresh archive
# below ~/tunes/incoming, and for the trial, the listing it must leave;
# "archive" for the archive alone.
before_for() {
    echo 'python3 bench/collection.py generate "$HOME/tunes/incoming" "$tunes" >/dev/null'
    case $1 in
    collection) echo 'before=$(listing)' ;;
    undo) echo 'before=$(listing)'; cat "${blocks_of[collection]# }" ;;
    convmv) echo 'tunetag-collection "$HOME/tunes/incoming" "$HOME/tunes/named" 2>/dev/null && count=$(ls -A "$HOME/tunes/named" | wc -l)' ;;
    esac
}
# What a removal must leave: nothing of the command where it was installed.
removed_checks() {
    echo 'test -z "$(command -v tunetag)" || { echo "tunetag is still at $(command -v tunetag)"; exit 1; }'
    echo '! dpkg -s tunetag >/dev/null 2>&1'
    echo 'test -z "$(command -v tunetag-collection)" || { echo "tunetag-collection is still at $(command -v tunetag-collection)"; exit 1; }'
    echo 'for d in /usr/bin/tunetag /usr/local/bin/tunetag "$HOME/.local/bin/tunetag" /usr/bin/tunetag-collection /usr/local/bin/tunetag-collection "$HOME/.local/bin/tunetag-collection" /usr/local/share/doc/tunetag "$HOME/.local/share/doc/tunetag" "$HOME/.local/share/man/man1/tunetag.1.gz" "$HOME/.local/share/man/man1/tunetag-collection.1.gz" /usr/local/share/man/man1/tunetag-collection.1.gz; do test ! -e "$d" || { echo "$d is left"; exit 1; }; done'
}

# Each block runs in bash -e as the user would type it, from the clone's
# top, with apt's questions answered yes; as root, the README says to leave
# out sudo.
prelude='set -eo pipefail
cd "$HOME/tunetag"
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
tunes=2000
# The tree below ~/tunes, each entry with its inode number, and the sum of
# each file: a rename or a copy changes it.
listing() { { find "$HOME/tunes" -printf "%P %i\n"; find "$HOME/tunes" -type f -exec cksum {} +; } | sort; }
# Every entry of the home, with its inode number, but the files of the step.
home_listing() { find "$HOME" -path "$HOME/step.log" -o -path "$HOME/block.sh" -prune -o -printf "%p %i\n" | sort; }
# counted FORMAT: the count line of the block, in FORMAT, gives what the archive
# below ~/tunes/incoming shows now.
counted() {
    local kept
    kept=$(find "$HOME/tunes/incoming" -type f -printf . | wc -c)
    # shellcheck disable=SC2059
    grep -qxF "$(printf "$1" $((tunes - kept)) "$kept")" "$log" ||
        { echo "no line [$(printf "$1" $((tunes - kept)) "$kept")]"; exit 1; }
}
renames_sample() {
    local d
    d=$(mktemp -d)
    cp "$HOME/tunetag/samples/sample.sid" "$d"
    (cd "$d" && tunetag sample.sid && test -f "Sample Tune.dat")
    rm -r "$d"
}
'

# run_in ROOT USER NAME SCRIPT: runs SCRIPT in the system at ROOT as USER,
# its output in the log; says ok or FAIL under NAME.
run_in() {
    local root=$1 user=$2 name=$3 script=$4 home log
    home=$([[ $user == root ]] && echo /root || echo "/home/$user")
    log=$home/step.log
    if [[ $user == root ]]; then
        sed -E -i 's/(^|[;&|(] *)sudo /\1/g' "$script"
    fi
    cp "$script" "$root/step.sh"
    chmod 644 "$root/step.sh"
    local status=0
    chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/bash TERM=dumb \
        DEBIAN_FRONTEND=noninteractive log="$log" bash -c 'exec bash /step.sh >"$log" 2>&1' < <(yes) || status=$?
    if ((status == 0)); then
        echo "ok   $who_now: $name"
        return 0
    fi
    echo "FAIL $who_now: $name"
    sed 's/^/     /' "$root$log" | tail -40
    echo "     the step ended with status $status"
    return 1
}

# check_as WHO: the whole README in a fresh system, as root or as a user.
check_as() {
    who_now=$1
    local user home failed=0
    # However the check ends, the system goes: what runs in it first, then
    # the namespace that holds its mounts, then its files. The trap runs
    # after this function has returned, so what it needs is not local.
    holder=
    root=$(mktemp -d "${TMPDIR:-/tmp}/readme-$who_now-XXXXXX")
    trap 'take_down_system' EXIT
    trap 'exit 143' TERM INT HUP
    local include=ca-certificates
    [[ $who_now == user ]] && include+=,sudo
    # The host's own archive, so that CI uses the one it may reach.
    local sources=()
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -s $f ]] && sources+=("$f")
    done
    if ! mmdebstrap --quiet --variant=minbase --include="$include" bookworm "$root" "${sources[@]}" >"$root.log" 2>&1; then
        echo "FAIL $who_now: mmdebstrap"
        tail -20 "$root.log"
        rm -f "$root.log"
        return 1
    fi
    rm -f "$root.log"
    # Packages that the host has fetched already spare the archive a download.
    cp -l /var/cache/apt/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
    if [[ $who_now == root ]]; then
        user=root home=/root
    else
        user=dev home=/home/dev
        chroot "$root" useradd --create-home --shell /bin/bash "$user"
        printf '%s ALL=(ALL) NOPASSWD: ALL\nDefaults env_keep += "DEBIAN_FRONTEND"\n' "$user" >"$root/etc/sudoers.d/$user"
        chmod 440 "$root/etc/sudoers.d/$user"
    fi
    chmod 700 "$root$home"
    # A local clone would hard-link the checkout's objects, and the chown
    # below would then change their owner in the checkout and in the other
    # system's clone, while that system checks its own.
    git clone --quiet --no-local "$repo" "$root$home/tunetag"
    chroot "$root" chown -R "$user:$user" "$home/tunetag"
    # Each system writes its steps to a file of its own: the two run at once.
    local step=$blocks/step-$who_now.sh
    # The system's own mounts live in a namespace of this check's, and go
    # with it.
    unshare --mount --propagation private bash -c '
        mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" && mount --rbind /sys "$1/sys" &&
        mount -t tmpfs tmpfs "$1/tmp" && mount -t tmpfs tmpfs "$1/run" && mkdir -p "$1/run/lock" && exec sleep infinity' \
        mounts "$root" &
    holder=$!
    sleep 1
    # Every step below enters that namespace.
    chroot() { nsenter --mount --target "$holder" -- /usr/sbin/chroot "$@"; }

    local block kind ckind collection
    for block in "$blocks"/[0-9][0-9].sh; do
        kind=$(kind_of "$block")
        # The collection's blocks run with the static build, below.
        [[ " ${collection_kinds[*]} " != *" $kind "* ]] || continue
        [[ -z $only || $only == *,$kind,* ]] || continue
        # What the text says to run first goes in the same step. The static
        # tarball meets a private ~/.local/share, which it must leave as it
        # was.
        local before=${block%.sh}.before.sh
        { echo "$prelude"; if [[ -f $before ]]; then cat "$before"; fi
          [[ $kind != static ]] || echo 'mkdir -p ~/.local/share/man ~/.local/share/doc && chmod 700 ~/.local/share && touch -d @978307200 ~/.local/share'
          cat "$block"; checks_for "$kind"; } >"$step"
        # Each block builds afresh, so one that fails leaves the next to run.
        run_in "$root" "$user" "${label[$kind]}" "$step" || failed=1
        # The collection's blocks, with the static build that the README's
        # collection section advises in place: each over a fresh archive,
        # and each but convmv also where its folder cannot be made, which
        # must fail and rename nothing anywhere.
        if [[ $kind == static ]]; then
            for ckind in "${collection_kinds[@]}"; do
                [[ -z $only || $only == *,$ckind,* ]] || continue
                collection=${blocks_of[$ckind]# }
                # As a login shell's ~/.profile does, once the folder is there.
                local on_path='export PATH="$HOME/.local/bin:$PATH"'
                { echo "$prelude"; echo "$on_path"; echo 'rm -rf "$HOME/tunes"'; before_for "$ckind"; cat "$collection"; checks_for "$ckind"
                } >"$step"
                run_in "$root" "$user" "${label[$ckind]}" "$step" || failed=1
                [[ $ckind == collection ]] || continue
                { echo "$prelude"; echo "$on_path"; echo 'test "$(command -v tunetag)" = "$HOME/.local/bin/tunetag"'
                  echo 'rm -rf "$HOME/tunes"'; before_for archive; echo ': >"$HOME/tunes/named"'
                  echo 'was=$(home_listing)'
                  echo "cat >\"\$HOME/block.sh\" <<'BLOCK'"; cat "$collection"; echo 'BLOCK'
                  echo 'if bash "$HOME/block.sh"; then echo "the block went on without its folder"; exit 1; fi'
                  echo 'test "$(home_listing)" = "$was" || { echo "something was renamed or made"; exit 1; }'
                } >"$step"
                run_in "$root" "$user" "${label[$ckind]%%,*}, where its folder cannot be made: nothing renamed" "$step" || failed=1
            done
        fi
        if [[ -f ${block%.sh}.remove.sh ]]; then
            { echo "$prelude"; cat "${block%.sh}.remove.sh"; removed_checks; } >"$step"
            run_in "$root" "$user" "removing it: $(cat "${block%.sh}.remove.sh")" "$step" || failed=1
        fi
    done
    if [[ $user != root ]]; then
        local theirs
        theirs=$(chroot "$root" find "$home/tunetag" ! -user "$user" | head -5 || true)
        if [[ -n $theirs ]]; then
            echo "FAIL $who_now: files in the clone that are not the user's:"
            echo "$theirs"
            failed=1
        else
            echo "ok   $who_now: every file in the clone is the user's"
        fi
    fi
    return "$failed"
}

# take_down_system: the processes that still run in the fresh system at
# $root stopped, the namespace of its mounts with its holder, and the
# system removed, once nothing of this namespace is mounted there.
take_down_system() {
    trap '' TERM INT HUP
    local p left i
    for ((i = 0; i < 50; i++)); do
        left=()
        for p in /proc/[0-9]*; do
            [[ $(readlink "$p/root" 2>/dev/null) == "$root" ]] && left+=("${p#/proc/}")
        done
        ((${#left[@]})) || break
        kill "$( ((i < 30)) && echo -TERM || echo -KILL)" "${left[@]}" 2>/dev/null || true
        sleep 0.2
    done
    if [[ -n $holder ]]; then
        kill "$holder" 2>/dev/null || true
        wait "$holder" 2>/dev/null || true
    fi
    grep -q " $root/" /proc/mounts || rm -rf "$root" "$root.log"
}

# Every way in, and every way out, must be there to be run: a block that
# is dropped, or no longer fenced as sh, fails too.
declare -A blocks_of=()
for block in "$blocks"/[0-9][0-9].sh; do
    blocks_of[$(kind_of "$block")]+=" $block"
done
missing=()
for kind in quickstart deb static install windows amiga collection undo convmv; do
    [[ -n ${blocks_of[$kind]-} ]] || { missing+=("${label[$kind]}"); continue; }
    for block in ${blocks_of[$kind]}; do
        if [[ " ${removable[*]} " == *" $kind "* && ! -f ${block%.sh}.remove.sh ]]; then
            missing+=("a removal line for ${label[$kind]}")
        fi
        [[ $kind != quickstart || -f ${block%.sh}.before.sh ]] || missing+=("the tools to install before ${label[$kind]}")
    done
done
if ((${#missing[@]})); then
    printf 'FAIL the README lacks %s\n' "${missing[@]}"
    exit 1
fi

# Nothing that the systems do may reach the checkout: its owners stay.
owners() { find "$repo" -printf '%p\t%U:%G\n'; }
owners_before=$(owners)
status=0
for w in "${who[@]}"; do
    check_as "$w" >"$blocks/$w.out" 2>&1 &
    pids+=($!)
done
for i in "${!pids[@]}"; do
    wait "${pids[i]}" || status=1
    cat "$blocks/${who[i]}.out"
done
# Files made meanwhile, by a build in the checkout, are no change of owner.
changed=$(awk -F '\t' 'NR == FNR { was[$1] = $2; next } ($1 in was) && was[$1] != $2 { print $2, $1 }' \
    <(echo "$owners_before") <(owners) | head -n 5)
if [[ -n $changed ]]; then
    echo "FAIL the checkout's files changed owner:"
    echo "$changed"
    status=1
else
    echo "ok   the checkout's owners are as they were"
fi
exit "$status"
