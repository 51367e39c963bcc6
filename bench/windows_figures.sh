#!/usr/bin/env bash
# The figures of doc/windows.md's "Start-up and size", from one run: builds the
# zip (the windows-zip workflow), measures fractions.exe as built, stripped and
# in the zip, the zip and its SHA-256, times the start-up under Wine
# (bench/wine_startup.sh), and writes them all into the doc with the commit
# they were made at.
#   bench/windows_figures.sh [rounds]   measure and write the doc
#   bench/windows_figures.sh --check    the sizes and the SHA-256 in the doc are
#                                       those of a zip built again now, stamped
#                                       with that commit's time (after the
#                                       windows-zip workflow has run)
# Run from a clean checkout of what goes into the zip, so the commit named is
# the one measured.
set -euo pipefail
cd "$(dirname "$0")/.."
doc=doc/windows.md
build="build-windows"
# What fractions.exe and the zip are made of.
inputs=(CMakeLists.txt CMakePresets.json cmake console dialogue fraction main.cpp
    packaging/windows doc/fractions.1 LICENSE)
begin='<!-- From here to "end of figures": bench/windows_figures.sh writes it. -->'
timings='<!-- timings -->'
end='<!-- end of figures -->'

fail() {
    echo "$0: $*" >&2
    exit 1
}

thousands() {
    sed -e ':again' -e 's/^\([0-9]\+\)\([0-9]\{3\}\)/\1,\2/' -e 't again' <<<"$1"
}

# The sizes and the checksum of the zip in FOLDER, as the doc shows them, for
# the commit COMMIT.
sizes_block() {
    local folder=$1 commit=$2 zip built stripped entry length packed
    zip=$(ls "$folder"/fractions-*-win64.zip)
    built=$(stat -c %s "$build/fractions.exe")
    stripped=$(mktemp)
    x86_64-w64-mingw32-strip -o "$stripped" "$build/fractions.exe"
    # unzip -v: length, method, compressed size, ..., name.
    entry=$(unzip -v "$zip" | awk '$NF ~ /\/fractions\.exe$/ { print $1, $3 }')
    read -r length packed <<<"$entry"
    [[ $length == "$(stat -c %s "$stripped")" ]] ||
        fail "the zip's fractions.exe ($length bytes) is not the stripped build ($(stat -c %s "$stripped"))"
    rm -f "$stripped"
    echo '| file | bytes |'
    echo '|---|---|'
    echo "| \`fractions.exe\` as built, with debugging information | $(thousands "$built") |"
    echo "| \`fractions.exe\` stripped, as in the zip | $(thousands "$length") |"
    echo "| \`fractions.exe\` compressed in the zip | $(thousands "$packed") |"
    echo "| \`$(basename "$zip")\` | $(thousands "$(stat -c %s "$zip")") |"
    echo
    echo "The SHA-256 of \`$(basename "$zip")\` built at $commit:"
    echo "\`$(sha256sum "$zip" | cut -d' ' -f1)\`."
}

# The doc's lines from the one marker to the other, markers left out.
doc_between() {
    awk -v from="$1" -v to="$2" '$0 == to { inside = 0 } inside { print } $0 == from { inside = 1 }' "$doc"
}

if [[ ${1:-} == --check ]]; then
    commit=$(doc_between "$begin" "$timings" | sed -n 's/.* at commit \([0-9a-f]\{7,\}\).*/\1/p' | head -1)
    [[ -n $commit ]] || fail "$doc names no commit for its figures"
    if ! git diff --quiet "$commit" HEAD -- "${inputs[@]}"; then
        echo "$doc: its figures are from commit $commit; what goes into the zip has changed since," \
            "so they are not compared (run bench/windows_figures.sh to renew them)"
        exit 0
    fi
    again=$(mktemp -d)
    trap 'rm -rf "$again"' EXIT
    (cd "$build" && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit") cpack -G ZIP -B "$again" >/dev/null)
    expected=$(sizes_block "$again" "$commit")
    got=$(doc_between "$begin" "$timings" | sed -n '/^| file | bytes |$/,$p')
    if [[ $got != "$expected" ]]; then
        diff <(echo "$got") <(echo "$expected") >&2 || true
        fail "$doc's sizes or SHA-256 are not those of commit $commit's zip"
    fi
    echo "$doc: the sizes and the SHA-256 are those of commit $commit's zip"
    exit 0
fi

rounds=${1:-100}
git diff --quiet HEAD -- "${inputs[@]}" ||
    fail "what goes into the zip has changes not committed: the figures would name the wrong commit"
commit=$(git rev-parse --short=7 HEAD)
load=$(cut -d' ' -f1 /proc/loadavg)
cmake --workflow --preset windows-zip >&2
sizes=$(sizes_block "$build" "$commit")
startup=$(bench/wine_startup.sh "$build" "$rounds" | tee /dev/stderr)

row() {  # program name in the launcher's output, then its description
    awk -v name="$1" -v what="$2" '$1 == name && $2 == "median" {
        printf "| %s | %s ms | %s |\n", what, $3, $5 }' <<<"$startup"
}

# shellcheck disable=SC2016 # the backquotes are Markdown's
section=$(
    echo "$begin"
    echo "All figures here come from one run of \`bench/windows_figures.sh $rounds\` at commit $commit,"
    echo "on $(date -u +%Y-%m-%d), on a machine where \`nproc\` gave $(nproc) and the load average was $load"
    echo "when it began;"
    echo "\`.ci/windows\` checks the sizes and the SHA-256 against the zip built again"
    echo "with that commit's time, while what goes into the zip is unchanged."
    echo
    echo "$sizes"
    echo "$timings"
    echo
    echo "Start-up under Wine, $rounds rounds (\`bench/wine_startup.sh\`):"
    echo
    echo '| program | median | to the trivial one |'
    echo '|---|---|---|'
    row trivial.exe 'trivial (`main` returns 0)'
    row guarded.exe 'built the same way with one guarded frame: libssp seeds its canary (`CryptAcquireContextA`)'
    row fractions.exe '`fractions.exe`, to the title box and out at the end of input'
    echo "$end"
)
[[ $(grep -c ' ms | ' <<<"$section") == 3 ]] || fail "bench/wine_startup.sh did not time all three programs"
if ! grep -qxF "$begin" "$doc" || ! grep -qxF "$end" "$doc"; then
    fail "$doc has no figures section to fill"
fi
section=$section awk -v from="$begin" -v to="$end" '
    $0 == from { print ENVIRON["section"]; skip = 1; next }
    $0 == to { skip = 0; next }
    !skip { print }' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
echo "$doc: figures written, from commit $commit"
