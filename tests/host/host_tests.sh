#!/usr/bin/env bash
# Loads the built bundle through the test host and checks what a DAW sees.
# Usage: host_tests.sh <korvani-host> <Korvani3.vst3>
set -u
host=$1
bundle=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() { # name, command...
    local name=$1
    shift
    if "$@" > "$work/out.txt" 2>&1; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        sed 's/^/     /' "$work/out.txt" | head -40
    fi
}

info() { "$host" info "$bundle" > "$work/info.txt" 2>&1; }
has() { grep -qxF -- "$1" "$work/info.txt" || { echo "missing line: $1"; cat "$work/info.txt" | head -20; return 1; }; }

check "info loads the bundle" info
check "name" has "name: Korvani 3"
check "vendor" has "vendor: KELM"
check "category" has "category: Instrument|Synth"
check "instrument" has "instrument: yes"
check "no input bus" has "input buses: 0"
check "one output bus" has "output buses: 1"
check "stereo output named Output" has '  bus 0: "Output" channels=2'
check "accepts MIDI" has "accepts midi: yes"
check "latency 0" has "latency: 0"

for block in 1 64 1024 10000; do
    check "render block $block finite" "$host" render "$bundle" "$work/b$block.wav" \
        --rate 48000 --block "$block" --seconds 0.5 --note 60:100:0:0.3 --check
done
check "render mono bus" "$host" render "$bundle" "$work/mono.wav" --channels 1 --seconds 0.3 --note 64:90:0:0.2 --check
for rate in 22050 192000; do
    check "render at $rate Hz" "$host" render "$bundle" "$work/r$rate.wav" --rate "$rate" --seconds 0.3 --note 48:127:0:0.2 --check
done
check "state round trip renders the same" "$host" roundtrip "$bundle" --seconds 0.5 --note 60:100:0:0.3

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
