#!/bin/bash
# Runs the static analysers and the format check over the sources.
#
# Usage: scripts/check-sources.sh [BUILD-DIRECTORY [WINDOWS-BUILD-DIRECTORY]]
# (defaults: build/default and build/mingw). Each must hold the
# compile_commands.json that every preset writes; the Windows backend is
# analysed with the Windows build's, and only when that build is there.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
windows_build=${2:-build/mingw}
status=0

echo "clang-tidy"
# The count of warnings that it suppressed in system headers is no finding.
tidy() { clang-tidy --quiet "$@" 2> >(grep -v "warnings generated" >&2); }
native=()
for f in src/*.cpp; do [[ $f == src/host_windows.cpp ]] || native+=("$f"); done
tidy -p "$build" "${native[@]}" || status=1
if [[ -e $windows_build/compile_commands.json ]]; then
    # clang knows the Windows headers of mingw-w64 but not its C++ library.
    cxx=$(sed -n 's/.*"command": "\([^ ]*\) .*host_windows.cpp.*/\1/p' "$windows_build/compile_commands.json" | head -n 1)
    extra=()
    while read -r dir; do extra+=("--extra-arg=-isystem$dir"); done < <(
        echo | "$cxx" -xc++ -E -v - 2>&1 | sed -n '/search starts here:/,/End of search/p' | sed -n 's|^ *\(.*/c++.*\)|\1|p')
    tidy -p "$windows_build" "${extra[@]}" src/host_windows.cpp || status=1
else
    echo "clang-tidy: no $windows_build/compile_commands.json, so src/host_windows.cpp was not analysed"
fi
echo "cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet -I src src/ || status=1
echo "clang-format"
clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp tests/*.h tests/fuzz/*.cpp tests/fuzz/*.h tests/fsuae/*.cpp tests/powerup/*.cpp || status=1
exit "$status"
