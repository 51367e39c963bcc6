#!/bin/sh
# The tree's format and lint, as CI checks them:
#   clang-format (.clang-format) over every C++ file;
#   clang-tidy (.clang-tidy) over the program's own sources for this platform,
#   with the compile commands of the build folder given;
#   and every shell script through shellcheck.
# Run by the lint preset: cmake --workflow --preset lint
#   sh tools/lint.sh BUILD-FOLDER
set -eu
build=$1
cd "$(dirname "$0")/.."

# Each list taken first, so that a failed git is a failure, not an empty list.
listed() {
    files=$(git ls-files "$@")
    [ -n "$files" ] || { echo "lint: git listed no files for $*" >&2; exit 1; }
    printf '%s\n' "$files"
}

echo "clang-format"
files=$(listed '*.cpp' '*.hpp')
printf '%s\n' "$files" | xargs clang-format --dry-run --Werror

echo "clang-tidy"
# The program's sources that this platform compiles; the others are another
# platform's.
files=$(listed 'main.cpp' 'console/*.cpp' 'dialogue/*.cpp' 'fraction/*.cpp')
printf '%s\n' "$files" | grep -v -e '^console/web/' -e '^console/windows/' |
    xargs clang-tidy -p "$build" --quiet

echo "shellcheck"
files=$(listed '*.sh' '.ci/*' tools/run-under-wine 'debian/tests/*')
printf '%s\n' "$files" |
    grep -v -e '\.ci/lib\.sh$' -e 'debian/tests/control$' |
    xargs shellcheck -x
