#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/configure.sh

jobs=$(nproc 2>/dev/null || echo 2)
cd build
# Editor tests open real windows; give them an X server of their own.
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --output-on-failure -j "$jobs"
