#!/usr/bin/env bash
# Whole-program figures: a scripted session of many calculations through a
# pipe (time per calculation, peak memory), and the start-up time.
# Usage: bench/session.sh [program] [calculations]
set -euo pipefail
program=${1:-build/fractions}
calculations=${2:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The worst operands a user can type, through all four operations in turn.
operands='2147483647/2147483646 -2147483648/2147483647'
{
    printf 'k\nk\n'
    letters=(m a d s)
    for ((i = 1; i <= calculations; i++)); do
        printf '%s\n%s\n' "${letters[i % 4]}" "$operands"
        if ((i < calculations)); then printf 'y\n'; else printf 'n\nk\n'; fi
    done
} >"$work/input"

start=$(date +%s%N)
/usr/bin/time -v "$program" <"$work/input" >"$work/output" 2>"$work/time"
end=$(date +%s%N)

results=$(grep -ac -e 'REDUCED FRACTION' -e 'out of range' "$work/output" || true)
if ((results != calculations)); then
    echo "expected $calculations results, got $results" >&2
    exit 1
fi
peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")
echo "session: $calculations calculations in $(((end - start) / 1000000)) ms," \
    "$(((end - start) / calculations)) ns per calculation, peak memory $peak_kib KiB"

# Start-up: to the title box, then straight out at the end of input; beside
# it the cost of starting any program at all on this machine.
runs=200
microseconds_per_run() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        "$@" </dev/null >/dev/null
    done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000))
}
echo "start-up to the first screen and out: $(microseconds_per_run "$program") µs per run" \
    "(/bin/true: $(microseconds_per_run /bin/true) µs)"
