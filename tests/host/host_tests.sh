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

# The instrument's own parameters come first, in their fixed order; JUCE's
# wrapper adds its Bypass and MIDI-controller parameters after them.
here=$(dirname "$0")
own_params() {
    grep '^param ' "$work/info.txt" | head -180 \
        | sed -E 's/ id=[0-9-]+//; s/ value=[^ ]+//; s/ text="[^"]*"$//'
}
own_items() {
    grep '^items ' "$work/info.txt" | awk '$2 < 180'
}
check "180 parameters: order, IDs, names, steps, defaults, value texts" \
    diff "$here/expected_parameters.txt" <(own_params)
check "choice, switch and integer value lists" diff "$here/expected_items.txt" <(own_items)
check "JUCE's Bypass parameter" grep -q 'name="Bypass"' "$work/info.txt"

for block in 1 64 1024 10000; do
    check "render block $block finite" "$host" render "$bundle" "$work/b$block.wav" \
        --rate 48000 --block "$block" --seconds 0.5 --note 60:100:0:0.3 --check
done
check "render mono bus" "$host" render "$bundle" "$work/mono.wav" --channels 1 --seconds 0.3 --note 64:90:0:0.2 --check
for rate in 22050 192000; do
    check "render at $rate Hz" "$host" render "$bundle" "$work/r$rate.wav" --rate "$rate" --seconds 0.3 --note 48:127:0:0.2 --check
done
check "automated parameters by plug-in ID" "$host" render "$bundle" "$work/set.wav" --seconds 0.3 \
    --set 28=0.2 --set 86=0.47 --set 128=1 --set 319=1 --note 60:100:0:0.2 --check
check "Preset selects the last program" "$host" render "$bundle" "$work/preset.wav" --seconds 0.3 \
    --set 322=1 --note 60:100:0:0.2 --check
check "state round trip renders the same" "$host" roundtrip "$bundle" --seconds 0.5 --note 60:100:0:0.3

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
