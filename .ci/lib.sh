# What the CI scripts share; sourced by each, never run alone.
# shellcheck shell=bash

step() { printf '\n=== %s\n' "$*"; }

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Builds PRESET a second time in FOLDER (with any further cmake arguments),
# packs it with cpack's GENERATOR, and fails unless the package is the same
# bytes as FIRST: a package is reproducible from any build folder.
#   same_package_again PRESET FOLDER GENERATOR FIRST [CMAKE-ARGUMENT...]
same_package_again() {
    local preset=$1 folder=$2 generator=$3 first=$4
    shift 4
    cmake --preset "$preset" -B "$folder" "$@"
    cmake --build "$folder" -j2
    (cd "$folder" && cpack -G "$generator")
    cmp "$first" "$folder/$(basename "$first")" ||
        fail "two builds of one commit gave different packages: $(basename "$first")"
    sha256sum "$first" "$folder/$(basename "$first")"
}
