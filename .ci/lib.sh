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

# Fails unless the program at PATH loads the C library and libtinfo alone: the
# C++ run-time library costs every start a second library to map and bind.
#   only_c_libraries_needed PATH
only_c_libraries_needed() {
    local needed others
    needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    echo "$1 needs: $(tr '\n' ' ' <<<"$needed")"
    [[ -n $needed ]] || fail "$1 needs no shared library at all: not the dynamic program"
    # ld.so is the C library's too: ARM's programs take the stack guard from it.
    others=$(grep -v -e '^libc\.so\.' -e '^ld-linux[-a-z0-9_]*\.so\.' -e '^libtinfo\.so\.' <<<"$needed" || true)
    [[ -z $others ]] || fail "$1 needs more than the C library and libtinfo: $others"
}

# Fails when the static program at PATH holds any symbol that the C++
# run-time's archive defines as its own (not an instance of a template or an
# inline function, which any program may hold), as it would by calling into it.
#   no_cxx_runtime_linked PATH
no_cxx_runtime_linked() {
    local archive common
    archive=$(g++ -print-file-name=libstdc++.a)
    [[ -f $archive ]] || fail "no $archive to compare with"
    common=$(comm -12 <(nm --defined-only "$1" | awk 'NF == 3 { print $3 }' | sort -u) \
        <(nm --defined-only "$archive" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[BDGRST]$/ { print $3 }' | sort -u))
    [[ -z $common ]] ||
        fail "$1 holds code of the C++ run-time library: $(head -5 <<<"$common" | tr '\n' ' ')"
    echo "$1 holds no symbol that $archive defines"
}
