#!/usr/bin/env bash
# Cross-builds Korvani3.vst3 and the test host for 64-bit Windows into
# ./build-win (incremental after the first run).
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_SLOPPINESS=time_macros
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
jobs=$(nproc 2>/dev/null || echo 2)
deps="$PWD/build-win-deps"

bash scripts/windows-deps.sh "$deps"
# The tests it builds (engine, files, our REX library) run under Wine.
if [ ! -f build-win/build.ninja ] || ! grep -q '^KORVANI_TESTS:BOOL=ON' build-win/CMakeCache.txt; then
    cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DKORVANI_WIN_DEPS="$deps" -DKORVANI_TESTS=ON
fi
cmake --build build-win -j "$jobs" --target Korvani3_VST3 korvani_host korvani_factory korvani_rex_test_library \
    engine_tests io_tests
