#!/usr/bin/env bash
# Checks the factory of a built module: vendor, classes and class IDs.
# Usage: factory_test.sh <factory tool> <module file> linux|windows [runner...]
set -u
tool=$1
module=$2
layout=$3
shift 3
out=$("$@" "$tool" "$module" 2>&1) || { echo "$out"; echo "0 passed, 1 failed"; exit 1; }
echo "$out"
passed=0
failed=0
expect() {
    if grep -qF -- "$1" <<< "$out"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "missing: $1"; fi
}
# The class IDs as four 32-bit words: component ABCDEF01 9182FAEB 4D616E75 4F366C6B,
# controller ABCDEF01 1234ABCD 4D616E75 4F366C6B. Windows stores them in the COM
# layout, other systems big-endian word by word.
if [ "$layout" = windows ]; then
    component="01 EF CD AB 82 91 EB FA 4D 61 6E 75 4F 36 6C 6B"
    controller="01 EF CD AB 34 12 CD AB 4D 61 6E 75 4F 36 6C 6B"
else
    component="AB CD EF 01 91 82 FA EB 4D 61 6E 75 4F 36 6C 6B"
    controller="AB CD EF 01 12 34 AB CD 4D 61 6E 75 4F 36 6C 6B"
fi
expect "same factory on second call: yes"
expect "vendor: KELM"
expect "flags: 16"
expect "classes: 2"
expect "name=\"Korvani 3\" category=\"Audio Module Class\" cardinality=0x7FFFFFFF cid=$component"
expect "name=\"Korvani 3\" category=\"Component Controller Class\" cardinality=0x7FFFFFFF cid=$controller"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
