#!/bin/sh
# Sets up a Debian machine for this project, then
#   sh tools/run.sh         builds the program and starts it;
#   sh tools/run.sh tests   builds everything and runs every test.
# Set-up and build read nothing from standard input, and before the program
# starts they write only to standard error, so a session piped in reaches the
# program whole and the program's output alone is on standard output.
set -eu
cd "$(dirname "$0")/.."

program_packages="g++ cmake make libncurses-dev"
test_packages="libgtest-dev libbenchmark-dev"

case "${1:-}" in
    "")
        sh tools/install-missing.sh $program_packages
        cmake -S . -B build -DBUILD_TESTING=OFF </dev/null >&2
        cmake --build build -j2 --target fractions </dev/null >&2
        exec ./build/fractions
        ;;
    tests)
        sh tools/install-missing.sh $program_packages $test_packages
        cmake -S . -B build -DBUILD_TESTING=ON </dev/null
        cmake --build build -j2 </dev/null
        ctest --test-dir build --output-on-failure --no-tests=error </dev/null
        ;;
    *)
        echo "usage: sh tools/run.sh [tests]" >&2
        exit 2
        ;;
esac
