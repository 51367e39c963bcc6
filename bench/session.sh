#!/usr/bin/env bash
# Whole-program figures, each beside a reference measured in the same run, so
# that the ratio means something on a machine whose speed drifts:
# - a scripted session of many calculations through files, beside `cat`
#   copying the output that session writes, in processor time (user and
#   system): once with operands that really calculate, once with results that
#   are out of range;
# - the peak memory of the calculating session, beside that of `cat`;
# - the start-up to the first screen and out, beside starting /bin/true.
# Every time is the median of several rounds, taken in turn with its reference.
# Usage: bench/session.sh [program] [calculations]
set -euo pipefail
program=${1:-build-program/fractions}
calculations=${2:-10000}
rounds=7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$(dirname "$program")/CMakeCache.txt" 2>/dev/null || true)
echo "machine: $(awk -F ': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
    "$(nproc) cores; program: $program (${build_type:-unknown} build)"

# One session: the two start-up keys, then `calculations` rows taken in turn
# from the table (operation key, then both operands on one line), go on after
# each but the last. Every operand word fits the 15 characters a word may have.
write_session() {
    local file=$1
    shift
    local rows=("$@")
    {
        printf 'k\nk\n'
        for ((i = 0; i < calculations; i++)); do
            local row=${rows[i % ${#rows[@]}]}
            printf '%s\n%s\n' "${row%% *}" "${row#* }"
            if ((i + 1 < calculations)); then printf 'y\n'; else printf 'n\nk\n'; fi
        done
    } >"$file"
}

# The largest operands there are, with every result in range: -2147483648/-1
# and 2147483647/1 through all four operations.
write_session "$work/calculating" \
    'm 2147483647/1 1/2147483646' \
    'a -2147483648/-1 1/-1' \
    'd 2147483647/1 -2147483648/-1' \
    's -2147483648/-1 2147483647/1'
# The same kind of operands whose exact results do not fit in 32 bits.
write_session "$work/out_of_range" \
    'm 2147483647/1 2147483647/1' \
    'a 2147483647/1 2147483647/1' \
    'd 2147483647/1 1/2147483647' \
    's -2147483648/1 2147483647/1'

# Prints the wall time of one run of the command in microseconds, read from
# the shell's own clock: starting `date` would cost as much as a short run.
microseconds() {
    local start=${EPOCHREALTIME//[.,]/}
    "$@"
    local end=${EPOCHREALTIME//[.,]/}
    echo $((end - start))
}

median() {
    sort -n | sed -n "$(((rounds + 1) / 2))p"
}

# Checks what the session's output says, so a figure never times a session
# that went another way than intended.
count_lines() {
    grep -ac -e "$1" "$work/output" || true
}

run_program() { "$program" <"$1" >"$work/output"; }
run_cat() { cat <"$work/output" >"$work/copy"; }
# Sets cpu_us to the processor time, user and system, of every child this
# shell has waited for so far, in microseconds: `times` must run in this
# shell, not in a subshell of its own.
children_cpu_us() {
    times >"$work/times"
    cpu_us=$(awk 'NR == 2 {
        total = 0
        for (i = 1; i <= 2; i++) { split($i, t, "m"); total += t[1] * 60 + t[2] }
        printf "%.0f\n", total * 1000000 }' "$work/times")
}
session_figures() {
    local name=$1 expected=$2
    local input="$work/$name"
    run_program "$input"
    local got
    got=$(count_lines "$expected")
    if ((got != calculations)); then
        echo "$name: expected $calculations lines with \"$expected\", got $got" >&2
        exit 1
    fi
    local before between after
    children_cpu_us
    before=$cpu_us
    for ((round = 0; round < rounds; round++)); do run_program "$input"; done
    children_cpu_us
    between=$cpu_us
    for ((round = 0; round < rounds; round++)); do run_cat; done
    children_cpu_us
    after=$cpu_us
    local program_us=$(((between - before) / rounds)) cat_us=$(((after - between) / rounds))
    echo "$name session: $calculations calculations in $((program_us / 1000)) ms of processor" \
        "time, $(awk -v t="$program_us" -v n="$calculations" 'BEGIN { printf "%.1f", t / n }') µs" \
        "each; cat copying the $(wc -c <"$work/output") bytes it wrote: $cat_us µs;" \
        "ratio $(awk -v a="$program_us" -v b="$cat_us" 'BEGIN { printf "%.1f", a / b }')"
}

session_figures calculating 'REDUCED FRACTION>:  '
if grep -aq 'out of range' "$work/output"; then
    echo "calculating session: a result was out of range" >&2
    exit 1
fi
session_figures out_of_range 'Sorry, the numbers are out of range!'

peak_kib() {
    /usr/bin/time -f '%M' -o "$work/peak" "$@" <"$work/calculating" >/dev/null
    cat "$work/peak"
}
program_kib=$(peak_kib "$program")
cat_kib=$(peak_kib cat)
echo "peak memory (maximum resident set) of the calculating session: $program_kib KiB;" \
    "cat: $cat_kib KiB; ratio $(awk -v a="$program_kib" -v b="$cat_kib" 'BEGIN { printf "%.1f", a / b }')"

# Start-up: to the title box, then straight out at the end of input.
runs=40
start_runs() {
    for ((run = 0; run < runs; run++)); do
        "$@" </dev/null >/dev/null
    done
}
: >"$work/program_times"
: >"$work/true_times"
for ((round = 0; round < rounds; round++)); do
    microseconds start_runs "$program" >>"$work/program_times"
    microseconds start_runs /bin/true >>"$work/true_times"
done
program_us=$(median <"$work/program_times")
true_us=$(median <"$work/true_times")
echo "start-up to the first screen and out: $((program_us / runs)) µs;" \
    "/bin/true: $((true_us / runs)) µs;" \
    "ratio $(awk -v a="$program_us" -v b="$true_us" 'BEGIN { printf "%.1f", a / b }')"
