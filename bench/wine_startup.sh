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
# Microseconds of one run of the program given.
timed() {
    local start
    start=$(now)
    run "$1"
    echo $((($(now) - start) / 1000))
}
median() { sort -n | sed -n "$((runs / 2 + 1))p"; }
# Warmed up first (the Wine server, the prefix's caches), then taken in turns,
# each first every other time, so that both see the same machine.
run "$build/fractions.exe"
run "$work/trivial.exe"
for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
        timed "$build/fractions.exe" >>"$work/fractions.times"
        timed "$work/trivial.exe" >>"$work/trivial.times"
    else
        timed "$work/trivial.exe" >>"$work/trivial.times"
        timed "$build/fractions.exe" >>"$work/fractions.times"
    fi
done
milliseconds() { median <"$1" | sed 's/...$/.&/; s/..$//'; }
echo "start-up under Wine, median of $runs runs each: fractions.exe" \
    "$(milliseconds "$work/fractions.times") ms, a trivial Windows program" \
    "$(milliseconds "$work/trivial.times") ms"
strip_copy="$work/fractions.exe"
x86_64-w64-mingw32-strip -o "$strip_copy" "$build/fractions.exe"
echo "fractions.exe: $(stat -c %s "$build/fractions.exe") bytes as built," \
    "$(stat -c %s "$strip_copy") bytes stripped (as in the zip)"
