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

# Installs Node and npm with the packages of PURPOSE, from Debian unless a node
# of another origin is there already (its package stands in for Debian's
# nodejs and conflicts with Debian's npm), and tells Node of a TLS proxy the
# system trusts: Node reads only its own certificates unless told. Returns
# false, saying why, when the npm registry cannot be reached: a machine that
# cannot reach it says so, loudly, and the rest of CI stands on its own.
#   npm_ready PURPOSE
npm_ready() {
    local packages=() reason
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
    # Called as a condition, where set -e does not act: each failure is said.
    sh tools/install-missing.sh "${packages[@]}" --for "$1" || fail "could not install Node and npm"
    node --version || fail "no node"
    npm --version || fail "no npm"
    if [[ -z ${NODE_EXTRA_CA_CERTS:-} && -s /etc/ssl/certs/ca-certificates.crt ]]; then
        export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
    fi
    if ! reason=$(timeout 120 npm ping 2>&1); then
        echo "$reason" | tail -n 5
        return 1
    fi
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

# The packages that FIELD of the paragraph of the Debian control file FILE
# whose first line matches FIRST names, one a line, less versions, build
# profiles and architectures; alternatives each on a line of their own.
#   control_packages FILE FIRST FIELD
control_packages() {
    awk -v first="$2" -v field="$3" 'BEGIN { RS = "" }
        { n = split($0, lines, "\n") }
        lines[1] ~ first {
            for (i = 1; i <= n; i++) {
                if (index(lines[i], field ":") == 1) { value = substr(lines[i], length(field) + 2); within = 1 }
                else if (within && lines[i] ~ /^[ \t]/) value = value " " lines[i]
                else within = 0
            }
            print value }' "$1" |
        sed 's/([^)]*)//g; s/\[[^]]*\]//g; s/<[^>]*>//g; s/[,|]/\n/g' | tr -d ' \t' | sed '/^$/d' | sort -u
}

# Fails unless the Debian source package in FOLDER (debian) asks
# for the packages tools/packages gives the build and its tests, and for no
# other: in Build-Depends, all but those build-essential brings, which Debian
# forbids naming, and with debhelper-compat for debhelper, which the source
# package's build installs; in the test suite's Depends, all of them.
#   debian_lists_agree FOLDER
debian_lists_agree() {
    local folder=$1 needed build_depends test_depends
    needed=$(sh tools/install-missing.sh --list program tests | sort -u)
    grep -qx debhelper <(sh tools/install-missing.sh --list source-package) ||
        fail "tools/packages' source-package line lacks debhelper, which debhelper-compat stands for"
    build_depends=$(control_packages "$folder/control" '^Source:' Build-Depends |
        sed 's/^debhelper-compat$/debhelper/' | sort -u)
    test_depends=$(control_packages "$folder/tests/control" '^Tests: test-suite$' Depends |
        grep -vx '@' || true)
    diff <( (grep -vx -e g++ -e make <<<"$needed"; echo debhelper) | sort -u) <(echo "$build_depends") ||
        fail "$folder/control's Build-Depends (>) and tools/packages' program and tests (<) disagree"
    diff <(echo "$needed") <(echo "$test_depends") ||
        fail "$folder/tests/control's Depends (>) and tools/packages' program and tests (<) disagree"
    echo "$folder/control and $folder/tests/control ask for what tools/packages' program and tests name"
}

# Makes a minimal root of the Debian RELEASE at TARGET with mmdebstrap (with
# any further options of its own), from the machine's Debian mirror: its own
# sources for its own release, their mirror for another. Unstable's Release
# file may be out of date, which its root is told to accept.
#   fresh_base RELEASE TARGET [MMDEBSTRAP-OPTION...]
fresh_base() {
    local release=$1 target=$2 sources="" candidate uri=http://deb.debian.org/debian
    shift 2
    local options=(--quiet --variant=minbase "$@")
    # The machine's own mirror, wherever its sources are written.
    for candidate in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*.sources \
        /etc/apt/sources.list; do
        if [[ -s $candidate ]]; then
            sources=$candidate
            break
        fi
    done
    # shellcheck source=/dev/null
    if [[ $release == "$(. /etc/os-release && echo "$VERSION_CODENAME")" ]]; then
        mmdebstrap "${options[@]}" "$release" "$target" ${sources:+"$sources"} </dev/null
        return
    fi
    if [[ -n $sources ]]; then
        uri=$(awk '/^URIs:/ { print $2; exit } /^deb / { print $2; exit }' "$sources")
    fi
    [[ $release != sid ]] || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    mmdebstrap "${options[@]}" "$release" "$target" "deb $uri $release main" </dev/null
}
