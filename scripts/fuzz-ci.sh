#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in their own tree and runs each on its seed
# corpus and then for a bounded number of runs. Any crash, leak or broken
# check fails; the input that did it is left in <tree>/crashes.
# KORVANI_FUZZ_DIR moves the tree (build-fuzz by default); KORVANI_FUZZ_RUNS
# and KORVANI_FUZZ_SECONDS bound each target (200000 runs or 30 s, whichever
# ends first). With --build-only it only builds the tree and the seeds
# (scripts/fuzz-long.sh uses that).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

dir=${KORVANI_FUZZ_DIR:-$root/build-fuzz}
runs=${KORVANI_FUZZ_RUNS:-200000}
seconds=${KORVANI_FUZZ_SECONDS:-30}
jobs=${KORVANI_JOBS:-$(nproc 2>/dev/null || echo 2)}

export CCACHE_SLOPPINESS=time_macros
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

# Only the engine's plain C++ libraries are needed: no JUCE in this tree.
# Every library carries the fuzzer's coverage; the targets link libFuzzer.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -G Ninja -DKORVANI_ENGINE_ONLY=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" > /dev/null
targets=(fuzz_seeds fuzz_sfz fuzz_wav fuzz_state_chunk fuzz_patch_file)
grep -q '^build tests/fuzz/fuzz_rex:' "$dir/build.ninja" && targets+=(fuzz_rex)
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
rm -rf "$dir/tests/fuzz/seeds"
"$dir/tests/fuzz/fuzz_seeds" "$dir/tests/fuzz/seeds"
[ "${1:-}" = "--build-only" ] && exit 0

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/crashes"

# target, seed folder, dictionary, longest input
fuzz() {
    local target=$1 seeds=$2 dict=$3 max_len=$4
    local work="$dir/corpus/$target"
    local dirs=("$work" "$dir/tests/fuzz/seeds/$seeds")
    [ -d "$root/tests/fuzz/regressions/$target" ] && dirs+=("$root/tests/fuzz/regressions/$target")
    # A fresh working corpus each run keeps CI's work and disk use bounded.
    rm -rf "$work"
    mkdir -p "$work"
    echo "== $target: up to $runs runs or $seconds s"
    "$dir/tests/fuzz/$target" -runs="$runs" -max_total_time="$seconds" -max_len="$max_len" \
        -dict="$root/tests/fuzz/$dict" -artifact_prefix="$dir/crashes/$target-" \
        -print_final_stats=1 "${dirs[@]}" 2>&1 | tail -n 20
    return "${PIPESTATUS[0]}"
}

status=0
fuzz fuzz_sfz sfz sfz.dict 4096 || status=1
fuzz fuzz_wav wav wav.dict 4096 || status=1
fuzz fuzz_state_chunk chunk chunk.dict 1640000 || status=1
fuzz fuzz_patch_file patch chunk.dict 1640000 || status=1
if [ -x "$dir/tests/fuzz/fuzz_rex" ]; then
    fuzz fuzz_rex rex rex.dict 65536 || status=1
fi

if [ $status -ne 0 ]; then
    echo "fuzzing found a fault; the inputs are in $dir/crashes"
    exit 1
fi
echo "fuzzing passed"
