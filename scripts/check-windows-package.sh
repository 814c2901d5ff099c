#!/bin/bash
# Makes the Windows zip in the mingw build directory and checks it: one
# folder holding exactly the command, the README, the licence and the
# changelog; the command byte for byte the one that the tests run; the texts,
# with CRLF line endings, the README one for Windows users with the README's
# own collection lines; and the command's version resource, read back with
# wrestool (Debian's icoutils), with every field that Explorer shows.
#
# Usage: scripts/check-windows-package.sh [BUILD-DIRECTORY]   (default: build/mingw)
set -euo pipefail
export LC_ALL=C.UTF-8
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/mingw}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL $*" >&2; exit 1; }

echo "zip"
(cd "$build" && cpack -G ZIP) >/dev/null
name=tunetag-1.0-windows-x86_64
zip=$build/$name.zip
[[ -e $zip ]] || fail "no $zip"
members=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
want="$name/CHANGELOG.txt $name/LICENSE.txt $name/README.txt $name/tunetag.exe "
[[ $members == "$want" ]] || fail "the zip holds [$members], wanted [$want]"
unzip -q "$zip" -d "$scratch"
cmp "$scratch/$name/tunetag.exe" "$build/tunetag.exe" || fail "its tunetag.exe is not the one that the tests run"
for text in README LICENSE CHANGELOG; do
    file=$scratch/$name/$text.txt
    [[ -s $file ]] || fail "$text.txt is empty"
    if grep -qv $'\r$' "$file"; then fail "$text.txt has a line that does not end in CRLF"; fi
done
# The README is the Windows users' own: no Markdown, and nothing of a build.
if grep -qE '```|apt |cmake|sudo' "$scratch/$name/README.txt"; then fail "README.txt holds Markdown or build lines"; fi
# Its collection lines are the README's own.
for fence in bat powershell; do
    line=$(awk -v f="$fence" '$0 == "```" f { getline; print; exit }' "$root/README.md")
    grep -qF -- "    $line"$'\r' "$scratch/$name/README.txt" || fail "README.txt lacks the README's $fence line"
done

echo "version resource"
wrestool -x --raw --type=version "$build/tunetag.exe" >"$scratch/version.res"
python3 - "$scratch/version.res" <<'PY'
import struct, sys

data = open(sys.argv[1], "rb").read()

def strings(off, end, found):
    # Each node: wLength, wValueLength, wType, a NUL-terminated UTF-16 key,
    # padding to 4 bytes, the value, padding, then its children.
    while off + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, off)
        if length == 0:
            break
        key_end = off + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[off + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        if kind == 1 and value_length:
            found[key] = data[value_at:value_at + value_size].decode("utf-16-le").rstrip("\0")
        strings((value_at + value_size + 3) & ~3, off + length, found)
        off = (off + length + 3) & ~3

found = {}
strings(0, len(data), found)
want = {
    "FileVersion": "1.0",
    "ProductVersion": "1.0",
    "ProductName": "tunetag",
    "OriginalFilename": "tunetag.exe",
    "FileDescription": None,
    "LegalCopyright": None,
}
problems = [k for k, v in want.items() if not found.get(k) or (v is not None and found[k] != v)]
for k, v in sorted(found.items()):
    print("  %s: %s" % (k, v))
if problems:
    print("FAIL the version resource lacks or misstates: %s" % ", ".join(problems), file=sys.stderr)
    sys.exit(1)
PY
echo "windows package checks passed"
