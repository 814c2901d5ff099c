#!/bin/bash
# cmake --install and the uninstall script of a build tree, as the README
# gives them: a user configures and builds, and installs with sudo. As
# root the tree is configured by an unprivileged user and this test stands
# in for sudo; otherwise it is the user's own and the owner is not at stake.
# Each step checks what is installed, what is left, and that the manifest
# in the build tree stays the configuring user's.
#
# Usage: install_uninstall.sh SOURCE [FILE SED]   (SED: an edit of the sources' FILE, for a control)
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=harness.sh
source "$here/harness.sh"
source_dir=$1 edited=${2-} edit=${3-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/src"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/src" -xf -
[[ -z $edited ]] || sed -i -e "$edit" "$work/src/$edited"
tree=$work/build prefix=$work/prefix
as_configurer=()
if [[ $(id -u) == 0 ]]; then
    chown -R nobody:nogroup "$work/src"
    mkdir "$tree" && chown nobody:nogroup "$tree"
    as_configurer=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work")
fi
configurer=$(id -u "$([[ $(id -u) == 0 ]] && echo nobody || id -un)")
if ! out=$("${as_configurer[@]}" cmake -S "$work/src" -B "$tree" -DTUNETAG_BUILD_TESTS=OFF 2>&1 &&
    "${as_configurer[@]}" cmake --build "$tree" 2>&1); then
    report "configure and build, as the user" "$(tail -n 20 <<<"$out")"
    summary
    exit 1
fi
[[ $(id -u) == 0 ]] || skip "the manifest's owner after a root install" "not root, so no install runs as another user"

installed=(bin/tunetag bin/tunetag-collection share/man/man1/tunetag.1.gz share/man/man1/tunetag-collection.1.gz share/doc/tunetag/README.md share/doc/tunetag/copyright)
# What an uninstall must leave of the prefix: the folders that other
# programs share, and nothing of the command's.
shared_folders='bin share share/doc share/man share/man/man1'

# step NAME COMMAND WANT: runs one of the README's commands, as the one who
# installs, and checks the prefix and the manifest afterwards. WANT is
# installed, removed, or refused:TEXT (a failure that says TEXT, with the
# prefix as it was).
step() {
    local name=$1 command=$2 want=$3 problems=() out status path left owner
    local before
    before=$(cd "$prefix" 2>/dev/null && find . | sort)
    case $command in
    install) out=$(cmake --install "$tree" --prefix "$prefix" 2>&1) ;;
    uninstall) out=$(cmake -P "$tree/uninstall.cmake" 2>&1) ;;
    esac
    status=$?
    case $want in
    installed)
        ((status == 0)) || problems+=("exit status $status: $(tail -n 3 <<<"$out")")
        for path in "${installed[@]}"; do
            [[ -f $prefix/$path ]] || problems+=("$path is missing")
        done ;;
    removed)
        ((status == 0)) || problems+=("exit status $status: $(tail -n 3 <<<"$out")")
        left=$(cd "$prefix" && find . -mindepth 1 | sed 's|^\./||' | sort | paste -sd ' ')
        [[ $left == "$shared_folders" ]] ||
            problems+=("the prefix holds [$left], wanted only [$shared_folders]")
        [[ ! -s $tree/install_manifest.txt ]] || problems+=("the manifest still lists what is gone") ;;
    refused:*)
        ((status != 0)) || problems+=("exit status 0, wanted a failure")
        # CMake wraps a long message over lines, wherever the paths in it
        # end: the text is looked for with its blanks and line ends as one.
        tr -s ' \n' '  ' <<<"$out" | grep -qF -- "${want#refused:}" ||
            problems+=("it did not say [${want#refused:}]: [$(tail -n 3 <<<"$out")]")
        [[ $(cd "$prefix" && find . | sort) == "$before" ]] || problems+=("the prefix changed") ;;
    esac
    owner=$(stat -c %u "$tree/install_manifest.txt" 2>/dev/null)
    [[ $owner == "$configurer" ]] || problems+=("the manifest is owned by [$owner], not by the user who configured, $configurer")
    report "$name" ${problems[@]+"${problems[@]}"}
}

while IFS='|' read -r name command want; do
    step "$name" "$command" "$want"
done <<'TABLE'
install|install|installed
install again over it|install|installed
uninstall|uninstall|removed
uninstall again, with nothing installed|uninstall|refused:lists nothing
install after an uninstall|install|installed
uninstall that install|uninstall|removed
TABLE
summary
