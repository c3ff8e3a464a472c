#!/usr/bin/env bash
# The long fuzz run, not part of CI: each target for 10 minutes (or
# KORVANI_FUZZ_SECONDS) on a corpus kept between runs, with the figures
# (runs, speed, coverage, corpus, crashes) written to a report file.
# Usage: scripts/fuzz-long.sh [report-file]   (<tree>/fuzz-long-report.txt)
# KORVANI_FUZZ_DIR moves the tree (build-fuzz, shared with scripts/fuzz-ci.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

dir=${KORVANI_FUZZ_DIR:-$root/build-fuzz}
seconds=${KORVANI_FUZZ_SECONDS:-600}
report=${1:-$dir/fuzz-long-report.txt}

KORVANI_FUZZ_DIR=$dir bash "$root/scripts/fuzz-ci.sh" --build-only || exit 1

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/crashes" "$dir/logs"

{
    echo "Korvani 3 long fuzz run, $(date -u '+%Y-%m-%d %H:%M UTC'), $seconds s per target"
    echo "commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
    printf '%-18s %12s %10s %8s %8s %10s %8s %s\n' target runs exec/s cov ft corpus crashes result
} > "$report"

status=0
# target, seed folder, dictionary, longest input
long_fuzz() {
    local target=$1 seeds=$2 dict=$3 max_len=$4
    local work="$dir/corpus/$target" log="$dir/logs/$target.log"
    local dirs=("$work" "$dir/tests/fuzz/seeds/$seeds")
    [ -d "$root/tests/fuzz/regressions/$target" ] && dirs+=("$root/tests/fuzz/regressions/$target")
    mkdir -p "$work"
    local before
    before=$(ls "$dir/crashes" | grep -c "^$target-" || true)
    echo "== $target for $seconds s"
    "$dir/tests/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
        -dict="$root/tests/fuzz/$dict" -artifact_prefix="$dir/crashes/$target-" \
        -print_final_stats=1 "${dirs[@]}" > "$log" 2>&1
    local rc=$?
    local runs speed cov ft corpus crashes result
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || true)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || true)
    corpus=$(ls "$work" | wc -l)
    crashes=$(( $(ls "$dir/crashes" | grep -c "^$target-" || true) - before ))
    result=passed
    if [ $rc -ne 0 ]; then
        result="FAILED (exit $rc, see $log)"
        status=1
    fi
    printf '%-18s %12s %10s %8s %8s %10s %8s %s\n' "$target" "${runs:--}" "${speed:--}" "${cov:--}" \
        "${ft:--}" "$corpus" "$crashes" "$result" >> "$report"
}

long_fuzz fuzz_sfz sfz sfz.dict 65536
long_fuzz fuzz_wav wav wav.dict 65536
long_fuzz fuzz_state_chunk chunk chunk.dict 1640000
long_fuzz fuzz_patch_file patch chunk.dict 1640000
if [ -x "$dir/tests/fuzz/fuzz_rex" ]; then
    long_fuzz fuzz_rex rex rex.dict 65536
fi

cat "$report"
exit $status
