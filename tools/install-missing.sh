#!/bin/sh
# Installs whichever of the named Debian packages are missing, through sudo
# when not root, and says in one line why when it cannot. After --for come
# purposes, each a line of tools/packages naming the packages it needs.
#   sh tools/install-missing.sh [PACKAGE...] [--for PURPOSE...]
# It reads nothing from standard input and writes only to standard error, so
# it can run in front of a program that takes a piped session.
#   sh tools/install-missing.sh --list PURPOSE...
# writes the purposes' packages to standard output instead, one a line.
set -eu

say() {
    printf '%s: %s\n' "$0" "$*" >&2
}

# The packages of the purposes named, from tools/packages, one a line.
packages_for() {
    list="$(dirname "$0")/packages"
    for purpose in "$@"; do
        line=$(grep "^$purpose:" "$list") || {
            say "no purpose '$purpose' in $list"
            return 1
        }
        printf '%s\n' "${line#*:}" | tr -s ' ' '\n' | sed '/^$/d'
    done
}

if [ "${1:-}" = --list ]; then
    shift
    wanted=$(packages_for "$@")
    printf '%s\n' "$wanted" | awk '!seen[$0]++'
    exit
fi
named=
while [ $# -gt 0 ] && [ "$1" != --for ]; do
    named="$named $1"
    shift
done
if [ "${1:-}" = --for ]; then
    shift
    wanted=$(packages_for "$@")
    named="$named $wanted"
fi
# shellcheck disable=SC2046,SC2086 # one word per package; each once
set -- $(printf '%s\n' $named | awk '!seen[$0]++')

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    say "not a Debian system; make sure these or their equivalents are installed: $*"
    exit 0
fi

missing=
for package in "$@"; do
    if ! dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii'; then
        missing="$missing $package"
    fi
done
missing=${missing# }
[ -n "$missing" ] || exit 0

if [ "$(id -u)" = 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    say "needs the Debian packages $missing: run it as root, or install sudo"
    exit 1
fi

apt_install() {
    # shellcheck disable=SC2086 # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -q -y --no-install-recommends $missing </dev/null >&2
}

say "installing $missing"
# Package lists that are empty or out of date make an install fail; one fresh
# `apt-get update` settles both.
have_lists=no
for list in /var/lib/apt/lists/*_Packages*; do
    [ -e "$list" ] && have_lists=yes
    break
done
if [ "$have_lists" = yes ] && apt_install; then
    exit 0
fi
[ "$have_lists" = no ] || say "trying again with fresh package lists"
if ! $as_root apt-get update -q </dev/null >&2 || ! apt_install; then
    say "apt-get could not install $missing (its messages are above)"
    exit 1
fi
