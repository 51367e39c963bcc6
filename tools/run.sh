#!/bin/sh
# Sets up a Debian machine for this project, then
#   sh tools/run.sh         builds the program and starts it;
#   sh tools/run.sh tests   builds everything and runs every test.
# Only Debian packages that are missing are installed (through sudo when not
# root). Set-up and build read nothing from standard input, and before the
# program starts they write only to standard error, so a session piped in
# reaches the program whole and its output alone is on standard output.
set -eu
cd "$(dirname "$0")/.."

program_packages="g++ cmake make libncurses-dev"
test_packages="libgtest-dev libbenchmark-dev"

say() {
    printf 'tools/run.sh: %s\n' "$*" >&2
}

missing_packages() {
    for package in "$@"; do
        if ! dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii'; then
            printf '%s ' "$package"
        fi
    done
}

# An install can fail on package lists that are empty or out of date; one
# fresh `apt-get update` settles both.
apt_install() {
    have_lists=no
    for list in /var/lib/apt/lists/*_Packages*; do
        [ -e "$list" ] && have_lists=yes
        break
    done
    if [ "$have_lists" = yes ]; then
        if $as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get install -q -y --no-install-recommends "$@" </dev/null >&2; then
            return 0
        fi
        say "trying again with fresh package lists"
    fi
    $as_root apt-get update -q </dev/null >&2 &&
        $as_root env DEBIAN_FRONTEND=noninteractive \
            apt-get install -q -y --no-install-recommends "$@" </dev/null >&2
}

install_missing() {
    if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
        say "not a Debian system; make sure these or their equivalents are installed: $*"
        return 0
    fi
    missing=$(missing_packages "$@")
    missing=${missing% }
    [ -n "$missing" ] || return 0
    if [ "$(id -u)" = 0 ]; then
        as_root=
    elif command -v sudo >/dev/null 2>&1; then
        as_root=sudo
    else
        say "needs the Debian packages $missing: run it as root, or install sudo"
        exit 1
    fi
    say "installing $missing"
    if ! apt_install $missing; then
        say "apt-get could not install $missing (its messages are above)"
        exit 1
    fi
}

case "${1:-}" in
    "")
        install_missing $program_packages
        cmake -S . -B build -DBUILD_TESTING=OFF </dev/null >&2
        cmake --build build -j2 --target fractions </dev/null >&2
        exec ./build/fractions
        ;;
    tests)
        install_missing $program_packages $test_packages
        cmake -S . -B build -DBUILD_TESTING=ON </dev/null
        cmake --build build -j2 </dev/null
        ctest --test-dir build --output-on-failure --no-tests=error </dev/null
        ;;
    *)
        say "usage: sh tools/run.sh [tests]"
        exit 2
        ;;
esac
