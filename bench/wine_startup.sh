#!/usr/bin/env bash
# Start-up of the Windows build under Wine, timed inside Wine by a launcher
# from CreateProcess to the program's exit, so that one warm Wine server
# serves every run and its own start is never counted. fractions.exe runs to
# the title box and straight out at the end of input (standard input is NUL),
# in turns with two programs built the same way (static, the project's flags):
# a trivial one (main returns 0, so no frame is guarded and libssp is not
# linked) and one with a guarded frame, whose canary libssp seeds before main
# as it seeds fractions.exe's. Each figure is a median; each ratio is the
# median of the ratios within one round, taken in turns, so that both sides of
# a ratio saw the same machine. Then the size of fractions.exe.
# Usage: bench/wine_startup.sh [windows-build-folder] [rounds]
set -euo pipefail
build=$(realpath "${1:-build-windows}")
rounds=${2:-100}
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
cat >"$work/launcher.cpp" <<'PROGRAM'
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
// launcher ROUNDS PROGRAM...: the first program is the reference.
static double run_once(const char* program, HANDLE in, HANDLE out) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::string command = std::string("\"") + program + "\"";
    PROCESS_INFORMATION started{};
    LARGE_INTEGER start{}, end{}, frequency{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
        std::fprintf(stderr, "cannot start %s\n", program);
        std::exit(1);
    }
    WaitForSingleObject(started.hProcess, INFINITE);
    QueryPerformanceCounter(&end);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}
static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
int main(int argc, char** argv) {
    const int rounds = std::atoi(argv[1]);
    const int count = argc - 2;
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
    std::vector<std::vector<double>> times(count);
    for (int k = 0; k < count; ++k) {
        run_once(argv[2 + k], in, out);  // warm-up, not counted
    }
    for (int i = 0; i < rounds; ++i) {
        for (int j = 0; j < count; ++j) {
            const int k = (i + j) % count;
            times[k].push_back(run_once(argv[2 + k], in, out));
        }
    }
    for (int k = 0; k < count; ++k) {
        std::vector<double> ratios;
        for (int i = 0; i < rounds; ++i) {
            ratios.push_back(times[k][i] / times[0][i]);
        }
        std::printf("%-28s median %6.1f ms  %.2f x the first\n", argv[2 + k], median(times[k]),
                    median(ratios));
    }
    return 0;
}
PROGRAM
# shellcheck disable=SC2054 # the comma belongs to the linker option
flags=(-O2 -static -fstack-protector-strong -fstack-clash-protection -Wl,--no-insert-timestamp)
cxx=x86_64-w64-mingw32-g++-posix
$cxx "${flags[@]}" -o "$work/trivial.exe" "$work/trivial.cpp"
$cxx "${flags[@]}" -o "$work/guarded.exe" "$work/guarded.cpp"
$cxx -O2 -static -o "$work/launcher.exe" "$work/launcher.cpp"
cp "$build/fractions.exe" "$work/fractions.exe"

for program in trivial guarded fractions; do
    printf '%s imports:' "$program.exe"
    x86_64-w64-mingw32-objdump -p "$work/$program.exe" | sed -n 's/^\s*DLL Name: / /p' | tr -d '\n'
    echo
done
echo "under Wine, from CreateProcess to exit, $rounds rounds in turns:"
# Relative names: the launcher runs in the work folder.
(cd "$work" && "$here/../tools/run-under-wine" "$build/wine-prefix" "$wine64" launcher.exe \
    "$rounds" trivial.exe guarded.exe fractions.exe) | tr -d '\r'
stripped="$work/fractions-stripped.exe"
x86_64-w64-mingw32-strip -o "$stripped" "$build/fractions.exe"
echo "fractions.exe: $(stat -c %s "$build/fractions.exe") bytes as built," \
    "$(stat -c %s "$stripped") bytes stripped (as in the zip)"
