#!/usr/bin/env bash
# Loads the built bundle through the test host and checks what a DAW sees.
# Usage: host_tests.sh <korvani-host> <Korvani3.vst3> [<korvani_demo_kit>]
set -u
host=$1
bundle=$(realpath -m "$2")
# The kit writer is built beside the host, in the tools folder of the tree.
kit_tool=${3:-$(find "$(dirname "$host")/../.." -maxdepth 1 -name 'korvani_demo_kit*' -type f -perm -u+x | head -n 1)}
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

# An SFZ kit made by our own tool, loaded as a user's project loads it: from a
# saved state whose program names the kit. Zones: keys 36..71 in two velocity
# layers (1..63 a 220 Hz tone, 64..127 a 440 Hz tone, both centred on 57) and
# keys 72..84 (220 Hz tone centred on 72); nothing else sounds.
kit_ok() { [ -n "$kit_tool" ] && "$kit_tool" "$work/kit" && [ -s "$work/kit/demo-state.bin" ]; }
check "demo kit is written" kit_ok
state="$work/kit/demo-state.bin"

# plays NOTE VEL EXPECTED_HZ (0: silence)
plays() {
    local note=$1 vel=$2 hz=$3
    "$host" render "$bundle" "$work/kit-$note-$vel.wav" --state "$state" --rate 48000 --seconds 0.5 \
        --note "$note:$vel:0:0.5" --measure 0.15:0.45 --check > "$work/measure.txt" || return 1
    cat "$work/measure.txt"
    awk -v hz="$hz" '/^measure / {
        split($6, f, "="); split($4, p, "=");
        if (hz == 0) { ok = (p[2] + 0 < 1e-6) }
        else { ok = (p[2] + 0 > 0.01) && (f[2] - hz < hz * 0.003) && (hz - f[2] < hz * 0.003) }
        found = 1 }
        END { exit (found && ok) ? 0 : 1 }' "$work/measure.txt"
}
while read -r note vel hz what; do
    check "kit: $what" plays "$note" "$vel" "$hz"
done <<'CASES'
57 40 220 soft layer at its centre key
69 40 440 soft layer an octave up
60 63 261.626 soft layer, top velocity, three semitones up
57 64 440 loud layer from velocity 64
45 127 220 loud layer an octave down
71 100 987.767 loud layer at its top key
72 100 220 upper zone at its centre key
84 1 440 upper zone at its top key, lowest velocity
35 100 0 below every zone
85 100 0 above every zone
CASES

# Every restore replaces the kit with a fresh copy (about 0.5 MB of sample
# data); 100 of them that leaked would grow the process by some 50 MB. The kit
# must still play afterwards.
reload_keeps_size() {
    "$host" reload "$bundle" --state "$state" --times 100 --seconds 0.4 --note 69:40:0:0.4 \
        --measure 0.1:0.35 > "$work/reload.txt" || { cat "$work/reload.txt"; return 1; }
    cat "$work/reload.txt"
    awk '/^resident kB before:/ { before = $4 } /^resident kB after:/ { after = $4 }
         /^measure / { split($6, f, "="); hz = f[2] + 0 }
         END { exit (before > 0 && after - before < 8192 && hz > 438.7 && hz < 441.3) ? 0 : 1 }' "$work/reload.txt"
}
check "kit: 100 restores leak nothing and it still plays" reload_keeps_size

# Both instances must also sound: equal silence would prove nothing.
roundtrip_sounds() {
    "$host" roundtrip "$bundle" "$@" > "$work/roundtrip.txt" || { cat "$work/roundtrip.txt"; return 1; }
    cat "$work/roundtrip.txt"
    awk '/^second / { split($2, p, "="); ok = p[2] + 0 > 0.01 } END { exit ok ? 0 : 1 }' "$work/roundtrip.txt"
}
check "state round trip with the kit renders the same" roundtrip_sounds --state "$state" \
    --seconds 0.5 --note 57:40:0:0.2 --note 69:100:0.1:0.3 --note 76:90:0.2:0.2

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
