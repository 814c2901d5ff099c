#!/bin/bash
# scripts/install-test-deps.sh against shims of dpkg-query, apt-get, sudo and
# id on a PATH of their own: what it asks apt for, as whom, and when not.
#
# Usage: install_deps_test.sh [SCRIPT]   (default: scripts/install-test-deps.sh)
set -u
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/../scripts/install-test-deps.sh}
wanted="cmake make g++ gcc libgtest-dev valgrind strace util-linux python3"
shell=$(type -P sh)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_path DIR SUDO APT: a PATH with the shims, sudo among them when SUDO is
# yes, and dpkg-query and apt-get when APT is yes. Each apt-get call is
# logged with the user it ran as and the frontend it was given.
make_path() {
    local dir=$1
    mkdir -p "$dir"
    for tool in grep env; do ln -s "$(type -P "$tool")" "$dir/$tool"; done
    cat >"$dir/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && echo "$SHIM_UID"
EOF
    if [[ $3 == yes ]]; then
        cat >"$dir/dpkg-query" <<'EOF'
#!/bin/sh
for p in $SHIM_INSTALLED; do
    [ "$p" = "$3" ] && { printf 'install ok installed'; exit 0; }
done
exit 1
EOF
        cat >"$dir/apt-get" <<'EOF'
#!/bin/sh
echo "as ${SHIM_AS:-$SHIM_UID} frontend ${DEBIAN_FRONTEND:-unset}: apt-get $*" >>"$SHIM_LOG"
EOF
    fi
    if [[ $2 == yes ]]; then
        cat >"$dir/sudo" <<'EOF'
#!/bin/sh
SHIM_AS=0 exec "$@"
EOF
    fi
    chmod +x "$dir"/*
}

# The filesystems preset's packages, as the script names them, but two.
all_but_fuse=$(sed -n '/^--filesystems)/,/;;/p' "$script" | tr -s ' \n"' '\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' |
    grep -vxE 'fuse3|nfs-kernel-server|packages' | tr '\n' ' ')
all_but_two=$(for p in $wanted; do [[ $p == libgtest-dev || $p == strace ]] || printf '%s ' "$p"; done)
install="apt-get install -y --no-install-recommends libgtest-dev strace"
# name | uid | sudo | apt | installed | status | apt calls, ';' between | stderr | argument
cases=(
    "nothing missing, not root|1000|no|yes|$wanted|0||"
    "nothing missing, root|0|yes|yes|$wanted|0||"
    "two missing, root: update, then install, no sudo|0|yes|yes|$all_but_two|0|as 0 frontend unset: apt-get update;as 0 frontend noninteractive: $install|install-test-deps: installing libgtest-dev strace"
    "two missing, not root, sudo: both through sudo|1000|yes|yes|$all_but_two|0|as 0 frontend unset: apt-get update;as 0 frontend noninteractive: $install|install-test-deps: installing libgtest-dev strace"
    "two missing, not root, no sudo|1000|no|yes|$all_but_two|1||install-test-deps: these need installing as root: libgtest-dev strace"
    "no apt|1000|yes|no||1||install-test-deps: no apt here; install these, or what your system calls them: $wanted"
    "--filesystems, two of the layer's missing: those two|0|yes|yes|$wanted $all_but_fuse|0|as 0 frontend unset: apt-get update;as 0 frontend noninteractive: apt-get install -y --no-install-recommends fuse3 nfs-kernel-server|install-test-deps: installing fuse3 nfs-kernel-server|--filesystems"
    "an unknown option|0|yes|yes|$wanted|2||usage: sh scripts/install-test-deps.sh [--filesystems]|--all"
)

failed=0
i=0
for row in "${cases[@]}"; do
    IFS='|' read -r name uid sudo apt installed status calls message argument <<<"$row"
    i=$((i + 1))
    dir=$work/$i
    make_path "$dir/bin" "$sudo" "$apt"
    : >"$dir/log"
    env -u DEBIAN_FRONTEND -u SHIM_AS SHIM_UID=$uid "SHIM_INSTALLED=$installed" "SHIM_LOG=$dir/log" "PATH=$dir/bin" \
        "$shell" "$script" ${argument:+"$argument"} >"$dir/out" 2>"$dir/err"
    got=$?
    problems=()
    ((got == status)) || problems+=("status $got, not $status")
    [[ $(cat "$dir/log") == "$(tr ';' '\n' <<<"$calls" | sed '/^$/d')" ]] ||
        problems+=("apt calls: $(tr '\n' ';' <"$dir/log")")
    [[ $(cat "$dir/out" "$dir/err") == "$message" ]] || problems+=("output: $(cat "$dir/out" "$dir/err")")
    if ((${#problems[@]})); then
        printf 'FAIL %s:' "$name"
        printf ' %s;' "${problems[@]}"
        echo
        failed=$((failed + 1))
    else
        echo "ok   $name"
    fi
done
echo "$((${#cases[@]} - failed)) passed, $failed failed"
((failed == 0))
