#!/bin/bash
# Builds the packages twice from two copies of the source, at different
# paths, under umask 022 and 077, in different time zones and at least a
# second apart, and checks that each package comes out byte for byte the
# same. On a difference it shows what differs (with diffoscope where it is
# installed) and fails. It also checks that every directory in the packages
# is 0755 and every file 0644 or 0755.
#
# The packages: the Debian package and the tarball of the default build, the
# static build's tarball where musl-gcc is installed, the Amiga build's
# Aminet archive where the m68k cross compiler and jlha are, and the Windows
# zip where mingw-w64 is.
#
# Usage: scripts/check-reproducible.sh
set -euo pipefail
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

presets=(default)
command -v musl-gcc >/dev/null && presets+=(static)
command -v m68k-linux-gnu-g++-12 >/dev/null && command -v jlha >/dev/null && presets+=(amiga)
command -v x86_64-w64-mingw32-g++-posix >/dev/null && presets+=(mingw)

# build DIR UMASK TZ: copies the source (its commits, and the work tree's
# tracked files as they are now) to DIR, and builds the packages there.
build() {
    local dir=$1
    mkdir -p "$dir"
    git clone -q --shared "$root" "$dir/src"
    git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) | tar -x -C "$dir/src"
    (
        umask "$2"
        export TZ=$3
        cd "$dir/src"
        for preset in "${presets[@]}"; do
            cmake --preset "$preset" -DTUNETAG_BUILD_TESTS=OFF >/dev/null
            cmake --build --preset "$preset" >/dev/null
            case $preset in
            amiga) generators=() ;; # the build itself makes tunetag.lha
            static) generators=(TGZ) ;;
            mingw) generators=(ZIP) ;;
            *) generators=(DEB TGZ) ;;
            esac
            for g in ${generators[@]+"${generators[@]}"}; do (cd "build/$preset" && cpack -G "$g" >/dev/null); done
            mkdir -p "$dir/packages"
            find "build/$preset" -maxdepth 1 \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.lha' -o -name '*.zip' \) \
                -exec cp -t "$dir/packages" {} +
        done
    )
}

echo "building twice"
build "$scratch/one" 022 UTC
sleep 1
build "$scratch/second/copy/at/another/depth" 077 Pacific/Kiritimati
first=$scratch/one/packages
second=$scratch/second/copy/at/another/depth/packages

status=0
count=0
for package in "$first"/*; do
    name=$(basename "$package")
    count=$((count + 1))
    if [[ ! -e $second/$name ]]; then
        echo "FAIL $name: only the first build made it"
        status=1
    elif cmp -s "$package" "$second/$name"; then
        echo "ok   $name: the same $(wc -c <"$package") bytes"
    else
        echo "FAIL $name differs between the builds"
        if command -v diffoscope >/dev/null; then
            diffoscope --text - "$package" "$second/$name" || true
        else
            cmp "$package" "$second/$name" || true
        fi
        status=1
    fi
    # The modes of what the package holds, from the build under umask 077.
    # An LHA archive of header level 2 holds none.
    [[ $name == *.lha ]] && continue
    case $name in
    *.deb) listing=$(dpkg-deb -c "$second/$name") ;;
    *.zip) listing=$(unzip -Z "$second/$name") ;;
    *) listing=$(tar -tvzf "$second/$name") ;;
    esac
    odd=$(awk '($1 ~ /^d/ && $1 != "drwxr-xr-x") || ($1 ~ /^-/ && $1 != "-rw-r--r--" && $1 != "-rwxr-xr-x")' <<<"$listing")
    if [[ -n $odd ]]; then
        echo "FAIL $name holds entries of other modes:"
        printf '%s\n' "$odd"
        status=1
    fi
done
((count > 0)) || { echo "FAIL no package was made"; status=1; }
((status == 0)) && echo "the packages are reproducible"
exit "$status"
