#!/bin/bash
# Runs the static analysers and the format check over the sources.
#
# Usage: scripts/check-sources.sh [BUILD-DIRECTORY]   (default: build/default,
# which must hold compile_commands.json, as every preset writes one)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
status=0

echo "clang-tidy"
# The count of warnings that it suppressed in system headers is no finding.
clang-tidy --quiet -p "$build" src/*.cpp 2> >(grep -v "warnings generated" >&2) || status=1
echo "cppcheck"
cppcheck --enable=warning,performance,portability --error-exitcode=1 --inline-suppr --quiet -I src src/ || status=1
echo "clang-format"
clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp tests/*.h tests/fuzz/*.cpp tests/fuzz/*.h || status=1
exit "$status"
