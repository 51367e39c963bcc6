#!/usr/bin/env bash
# Start-up of the Windows build under Wine: to the title box, then straight out
# at the end of input, beside a trivial Windows program (main returns 0) built
# the same way and run the same way in the same run; and the program's size.
# Usage: bench/wine_startup.sh [windows-build-folder] [runs]
set -euo pipefail
build=$(realpath "${1:-build-windows}")
runs=${2:-50}
here=$(dirname "$(realpath "$0")")
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo 'int main() { return 0; }' >"$work/trivial.cpp"
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/trivial.exe" "$work/trivial.cpp"

run() { "$here/../cmake/run-under-wine" "$build/wine-prefix" "$wine64" "$1" </dev/null >/dev/null; }
now() { date +%s%N; }
# Warmed up first (the Wine server, the prefix's caches), then taken in turns
# so that both see the same machine.
run "$build/fractions.exe"
run "$work/trivial.exe"
fractions_ns=0
trivial_ns=0
for ((i = 0; i < runs; i++)); do
    start=$(now)
    run "$build/fractions.exe"
    middle=$(now)
    run "$work/trivial.exe"
    end=$(now)
    fractions_ns=$((fractions_ns + middle - start))
    trivial_ns=$((trivial_ns + end - middle))
done
milliseconds() { echo "$(($1 / runs / 100000))" | sed 's/.$/.&/'; }
echo "start-up under Wine, $runs runs each: fractions.exe $(milliseconds $fractions_ns) ms," \
    "a trivial Windows program $(milliseconds $trivial_ns) ms"
strip_copy="$work/fractions.exe"
x86_64-w64-mingw32-strip -o "$strip_copy" "$build/fractions.exe"
echo "fractions.exe: $(stat -c %s "$build/fractions.exe") bytes as built," \
    "$(stat -c %s "$strip_copy") bytes stripped (as in the zip)"
