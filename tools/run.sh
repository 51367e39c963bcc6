#!/bin/sh
# Sets up a Debian machine for this project, then
#   sh tools/run.sh         builds the program and starts it;
#   sh tools/run.sh tests   builds everything and runs every test;
#   sh tools/run.sh deb     makes the Debian package with dpkg-buildpackage,
#                           running every test: ../fractions_*.deb;
#   sh tools/run.sh ARCH    cross-builds everything for armhf, i386, s390x or
#                           arm64 and runs every test under qemu-user.
# Each runs a workflow of CMakePresets.json, `program`, `tests` or ARCH, or
# (deb) tools/source-package.sh, whose debian/rules runs CMake.
# Set-up and build read nothing from standard input, and before the program
# starts they write only to standard error, so a session piped in reaches the
# program whole and the program's output alone is on standard output.
set -eu
cd "$(dirname "$0")/.."

# The packages each needs are listed in tools/packages.
case "${1:-}" in
    "")
        sh tools/install-missing.sh --for program
        cmake --workflow --preset program </dev/null >&2
        exec ./build-program/fractions
        ;;
    tests)
        sh tools/install-missing.sh --for program tests
        cmake --workflow --preset tests </dev/null
        ;;
    deb)
        sh tools/source-package.sh </dev/null
        ;;
    armhf | i386 | s390x | arm64)
        sh tools/cross-setup.sh "$1"
        cmake --workflow --preset "$1" </dev/null
        ;;
    *)
        echo "usage: sh tools/run.sh [tests | deb | armhf | i386 | s390x | arm64]" >&2
        exit 2
        ;;
esac
