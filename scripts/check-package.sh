#!/bin/bash
# Builds the Debian package and the tarball in a build directory, checks the
# manual page, installs the package's files into a scratch root, runs the
# command from there, checks its hardening, and runs lintian over the package.
#
# Usage: scripts/check-package.sh [BUILD-DIRECTORY]   (default: build/default)
set -euo pipefail
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "manual page"
lint=$(for page in "$root"/man/*.1; do mandoc -T lint -W warning "$page" 2>&1; groff -mdoc -ww -z "$page" 2>&1; done)
[[ -z $lint ]] || { printf '%s\n' "$lint"; exit 1; }

echo "packages"
(cd "$build" && cpack -G DEB && cpack -G TGZ) >/dev/null
deb=$(ls "$build"/tunetag_1.0_*.deb)
ls "$build"/tunetag-1.0-*.tar.gz >/dev/null

echo "extracted package"
dpkg-deb -x "$deb" "$scratch/root"
tunetag=$scratch/root/usr/bin/tunetag
[[ -e $scratch/root/usr/share/man/man1/tunetag.1.gz && -e $scratch/root/usr/share/doc/tunetag/copyright ]]
[[ -e $scratch/root/usr/share/man/man1/tunetag-collection.1.gz ]]
collection=$scratch/root/usr/bin/tunetag-collection
status=0
"$tunetag" 2>"$scratch/usage" || status=$?
((status == 1)) || { echo "no arguments gave status $status" >&2; exit 1; }
grep -q '^ Usage: .*tunetag psidsong.dat $' "$scratch/usage" || { echo "no usage text" >&2; exit 1; }
mkdir "$scratch/run"
cp "$root/samples/sample.sid" "$scratch/run/"
(cd "$scratch/run" && "$tunetag" sample.sid)
[[ -e "$scratch/run/Sample Tune.dat" && ! -e "$scratch/run/sample.sid" ]] || { echo "the sample was not renamed" >&2; exit 1; }
mkdir -p "$scratch/collection/incoming"
cp "$root/samples/sample.sid" "$scratch/collection/incoming/"
"$collection" "$scratch/collection/incoming" "$scratch/collection/named" 2>"$scratch/summary"
[[ -e "$scratch/collection/named/Sample Tune.dat" && $(<"$scratch/summary") == "renamed: 1, kept their names: 0" ]] ||
    { echo "the companion did not rename the sample" >&2; exit 1; }

echo "hardening"
# Two of its checks cannot pass for this binary, and are left out: its one
# read goes into a buffer that its caller passes in, so no call can be
# fortified; and Debian 12's C library start files carry no CET marking, so
# the linker drops the -fcf-protection note that every object of ours has.
hardening-check --nofortify --nocfprotection "$tunetag"
hardening-check --nocfprotection "$collection"

echo "lintian"
# lintian warns that it runs as root, which is no finding about the package.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2) | tee "$scratch/lintian"
if grep -q 'hardening-' "$scratch/lintian"; then
    echo "lintian finds the binary not hardened" >&2
    exit 1
fi
echo "package checks passed"
