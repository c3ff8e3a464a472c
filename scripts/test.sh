#!/usr/bin/env bash
# Builds everything (Linux, and 64-bit Windows with MinGW) and runs the whole
# test suite, the Windows bundle under Wine included.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/configure.sh

windows_tree=""
if command -v x86_64-w64-mingw32-g++-posix > /dev/null && command -v wine > /dev/null; then
    bash scripts/build-windows.sh
    windows_tree="$PWD/build-win"
else
    echo "The MinGW-w64 or Wine packages are missing: skipping the Windows build and its tests."
fi
cmake build -DKORVANI_WINDOWS_BUILD_DIR="$windows_tree" > /dev/null

jobs=$(nproc 2>/dev/null || echo 2)
# Editor tests open real windows; give them an X server of their own.
(cd build && xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure -j "$jobs")

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the concurrency tests under ThreadSanitizer, and a bounded fuzzing run of
# every file and chunk reader.
KORVANI_JOBS="$jobs" bash scripts/sanitize.sh all
KORVANI_JOBS="$jobs" bash scripts/fuzz-ci.sh
