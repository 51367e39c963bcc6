#!/usr/bin/env bash
# Start-up of the Windows build under Wine: to the title box, then straight out
# at the end of input, beside a trivial Windows program (main returns 0) and
# one whose frame the stack protector guards (which brings in its run-time and
# that run-time's ADVAPI32 import, as fractions.exe has them), all built static
# and run the same way in turns; and the program's size.
# Usage: bench/wine_startup.sh [windows-build-folder] [runs]
set -euo pipefail
build=$(realpath "${1:-build-windows}")
runs=${2:-50}
here=$(dirname "$(realpath "$0")")
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/trivial.cpp" <<'PROGRAM'
int main() { return 0; }
PROGRAM
cat >"$work/guarded.cpp" <<'PROGRAM'
#include <cstring>
int main(int, char** argv) {
    char name[64];
    std::strncpy(name, argv[0], sizeof name - 1);
    name[sizeof name - 1] = 0;
    return name[0] == 0;
}
PROGRAM
for program in trivial guarded; do
    x86_64-w64-mingw32-g++-posix -O2 -static -fstack-protector-strong \
        -o "$work/$program.exe" "$work/$program.cpp"
done
programs=("$build/fractions.exe" "$work/trivial.exe" "$work/guarded.exe")

run() { "$here/../tools/run-under-wine" "$build/wine-prefix" "$wine64" "$1" </dev/null >/dev/null; }
now() { date +%s%N; }
# Warmed up first (the Wine server, the prefix's caches), then taken in
# turns, each program first as often as the others, so that all see the same
# machine.
for program in "${programs[@]}"; do
    run "$program"
done
for ((i = 0; i < runs; i++)); do
    for ((j = 0; j < ${#programs[@]}; j++)); do
        k=$(((i + j) % ${#programs[@]}))
        start=$(now)
        run "${programs[k]}"
        echo $((($(now) - start) / 1000)) >>"$work/times.$k"
    done
done
median_ms() { sort -n "$work/times.$1" | sed -n "$((runs / 2 + 1))p" | sed 's/...$/.&/; s/..$//'; }
echo "start-up under Wine, median of $runs runs each: fractions.exe $(median_ms 0) ms;" \
    "a trivial Windows program $(median_ms 1) ms; one with a guarded frame $(median_ms 2) ms"
stripped="$work/fractions.exe"
x86_64-w64-mingw32-strip -o "$stripped" "$build/fractions.exe"
echo "fractions.exe: $(stat -c %s "$build/fractions.exe") bytes as built," \
    "$(stat -c %s "$stripped") bytes stripped (as in the zip)"
