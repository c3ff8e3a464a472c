#!/usr/bin/env bash
# Sanitizer runs of the test suite.
#   asan: the whole suite (unit, io, in-process processor and editor tests, the
#         stress, real-time and sweep tests, the test host against the bundle)
#         built with AddressSanitizer and UndefinedBehaviorSanitizer.
#   tsan: only what the concurrency tests need (engine, io, the plug-in's
#         shared code, the stress test), built with ThreadSanitizer, running
#         the concurrency tests.
# Usage: scripts/sanitize.sh [asan|tsan|all]      (all when not given)
# KORVANI_ASAN_DIR and KORVANI_TSAN_DIR move the build folders (build-asan and
# build-tsan by default); KORVANI_JOBS sets the parallelism (nproc);
# KORVANI_SANITIZE_EXTRA adds compiler flags to both (for example
# -fno-sanitize=alignment while hunting another fault).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

what=${1:-all}
asan_dir=${KORVANI_ASAN_DIR:-$root/build-asan}
tsan_dir=${KORVANI_TSAN_DIR:-$root/build-tsan}
jobs=${KORVANI_JOBS:-$(nproc 2>/dev/null || echo 2)}
extra=${KORVANI_SANITIZE_EXTRA:-}

export CCACHE_SLOPPINESS=time_macros   # juce_core uses __DATE__
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

# -O1 keeps the sanitizer builds quick to compile and still fast enough to run;
# line tables are enough for readable reports.
common_flags="-O1 -g1 -fno-omit-frame-pointer"

# The CPU the builds take counts against CI's budget, so each one says it.
TIMEFORMAT="build took %R s (user %U s, sys %S s)"

configure() { # dir, sanitizer flags
    local dir=$1 flags=$2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="$common_flags -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$common_flags -DNDEBUG" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
        -DKORVANI_WINDOWS_BUILD_DIR="" > /dev/null
}

run_asan() {
    configure "$asan_dir" "-fsanitize=address,undefined -fno-sanitize-recover=undefined $extra" || return 1
    # Leaks inside the system's X11 and font libraries are theirs, not ours.
    printf 'leak:%s\n' libX11.so libfontconfig.so libfreetype.so libxcb.so libdbus-1.so > "$asan_dir/lsan.supp"
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$asan_dir/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # Tests that judge leaks by the process's resident size can tell from
    # this that LeakSanitizer does that job here (ASan's allocator keeps
    # freed memory resident).
    export KORVANI_SANITIZED=1
    time cmake --build "$asan_dir" -j "$jobs" || return 1
    local status=0
    (cd "$asan_dir" && xvfb-run -a -s "-screen 0 1920x1200x24" \
        ctest --output-on-failure -j "$jobs" --timeout 900 -E '^host\.') || status=1
    # The host tests measure the host's resident memory over 100 instrument
    # reloads; ASan's quarantine would hold every freed zone there, so it is
    # kept small for them (LeakSanitizer still checks the host at its exit).
    (cd "$asan_dir" && ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=1" \
        xvfb-run -a -s "-screen 0 1920x1200x24" \
        ctest --output-on-failure --timeout 900 -R '^host\.') || status=1
    return $status
}

run_tsan() {
    configure "$tsan_dir" "-fsanitize=thread $extra" || return 1
    # The engine's settings are handed between threads without a lock by
    # design; tests/stress/tsan.supp names those hand-overs and says why.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=7:suppressions=$root/tests/stress/tsan.supp"
    time cmake --build "$tsan_dir" -j "$jobs" --target stress_tests io_tests || return 1
    # The concurrency tests: the in-process stress test and the loading
    # hand-over tests of the engine.
    (cd "$tsan_dir" && xvfb-run -a -s "-screen 0 1920x1200x24" \
        ctest --output-on-failure -j "$jobs" --timeout 900 -R '^(Concurrency|IoHandOverTest)\.')
}

status=0
case $what in
    asan) run_asan || status=1 ;;
    tsan) run_tsan || status=1 ;;
    all)
        run_asan || status=1
        run_tsan || status=1
        ;;
    *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;;
esac
if [ $status -eq 0 ]; then
    echo "sanitizer runs passed"
else
    echo "sanitizer runs FAILED"
fi
exit $status
