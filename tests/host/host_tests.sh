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
# The one program JUCE's wrapper publishes carries the current program's name;
# a validator fails a list entry without one.
check "one program list with one program" has 'program list 0: "Factory Presets" programs=1'
check "the program has a name" has '  program 0: "Init Patch"'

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

named_after_restore() {
    "$host" info "$bundle" --state "$state" > "$work/info-kit.txt" 2>&1 || { cat "$work/info-kit.txt"; return 1; }
    grep -qxF '  program 0: "Demo Kit"' "$work/info-kit.txt" || { grep program "$work/info-kit.txt"; return 1; }
}
check "kit: the host's program is named after the restored one" named_after_restore

# A host without a display (a render server, a CI job, an export from the
# command line) restores a state whose instrument is nowhere: the message is
# one line on stderr instead of a box, and the plug-in goes on, so the kit's
# state restored after it plays (soft layer, 440 Hz on key 69).
# missing_then_kit unset|DISPLAY
missing_then_kit() {
    local display=(-u DISPLAY)
    [ "$1" != unset ] && display=("DISPLAY=$1")
    env "${display[@]}" "$host" render "$bundle" "$work/nodisplay.wav" --state "$work/missing-state.bin" \
        --state "$state" --rate 48000 --seconds 0.5 --note 69:40:0:0.5 --measure 0.15:0.45 --check \
        > "$work/nodisplay.txt" 2> "$work/nodisplay.err"
    local status=$?
    cat "$work/nodisplay.txt" "$work/nodisplay.err"
    [ $status -eq 0 ] || { echo "the host ended with status $status"; return 1; }
    grep -qxF "Error: File not found (gone.sfz)" "$work/nodisplay.err" || { echo "no message on stderr"; return 1; }
    awk '/^measure / { split($4, p, "="); split($6, f, "="); ok = p[2] + 0 > 0.01 && f[2] > 438.7 && f[2] < 441.3 }
         END { exit ok ? 0 : 1 }' "$work/nodisplay.txt"
}
missing_ok() { "$kit_tool" --state "$work/missing-state.bin" "$work/nowhere" gone.sfz; }
check "a state naming an instrument that is nowhere is written" missing_ok
check "no display: the missing instrument is reported on stderr, then the kit plays" missing_then_kit unset
check "a display that cannot be opened: the same" missing_then_kit :4711

# A host that sets every parameter, "Preset" included, from its main thread
# and a second thread at once and then restores a saved state: every
# parameter comes back and "Preset" shows the restored program. Each round
# places the parameters on the two threads and times the restore anew (see
# restoreRace in the host); KORVANI_RACE_ROUNDS and KORVANI_RACE_SEED run
# other rounds.
restore_race() {
    "$host" restore-race "$bundle" --times "${KORVANI_RACE_ROUNDS:-60}" --seed "${KORVANI_RACE_SEED:-1}" \
        > "$work/race.txt" 2>&1
    local status=$?
    grep -v ': ok$' "$work/race.txt" | cut -c1-600 | head -20
    return $status
}
check "restore race: random values from two threads, then a restore, ${KORVANI_RACE_ROUNDS:-60} rounds" restore_race

# The host's view of every parameter. A host sets "Preset" on its main
# thread; with the editor open that is the plug-in's message thread, where
# JUCE's wrapper drops what the plug-in reports during the host's own call.
# Once messages have run, the host must show what the plug-in holds (see
# presetView and restoration in the host). Editor-open runs need X.
host_view() { # command, options...
    "$host" "$@" > "$work/view.txt" 2>&1
    local status=$?
    grep -v ': ok$' "$work/view.txt" | cut -c1-600 | head -20
    return $status
}
check "Preset from the host's main thread, editor closed: the host shows what the plug-in holds" \
    host_view preset-view "$bundle"
check "the same with the editor open" host_view preset-view "$bundle" --editor
check "state restoration as validators test it, editor open, ${KORVANI_RESTORATION_ROUNDS:-30} rounds" \
    host_view restoration "$bundle" --editor --times "${KORVANI_RESTORATION_ROUNDS:-30}" --seed 1
# An LFO "Reset" switch changes what the project saves outside the
# parameters: the host hears that its project changed; a restore and a
# parameter edit are no such news (imports and file loads: in-process tests).
check "a Reset switch marks the host's project as changed, a restore does not" \
    host_view dirty "$bundle"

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

# A sample whose loop end names the frame count (one past its last frame), as
# loop editors often write it, still loops: a note held for a second sounds
# to its end.
late_loop_sustains() {
    "$kit_tool" --state "$work/late-state.bin" "$work/kit/DemoKit" late-loop.sfz > /dev/null || return 1
    "$host" render "$bundle" "$work/late.wav" --state "$work/late-state.bin" --rate 48000 --seconds 1.2 \
        --note 60:100:0:1.1 --measure 0.05:0.5 --measure 0.6:1.1 --check > "$work/late.txt" || return 1
    cat "$work/late.txt"
    awk '/^measure / { split($4, p, "="); peak[m++] = p[2] + 0 }
         END { exit (m == 2 && peak[1] > 0.01 && peak[1] > 0.5 * peak[0]) ? 0 : 1 }' "$work/late.txt"
}
check "kit: a loop that ends one frame late sustains" late_loop_sustains

# Both instances must also sound: equal silence would prove nothing.
roundtrip_sounds() {
    "$host" roundtrip "$bundle" "$@" > "$work/roundtrip.txt" || { cat "$work/roundtrip.txt"; return 1; }
    cat "$work/roundtrip.txt"
    awk '/^second / { split($2, p, "="); ok = p[2] + 0 > 0.01 } END { exit ok ? 0 : 1 }' "$work/roundtrip.txt"
}
check "state round trip with the kit renders the same" roundtrip_sounds --state "$state" \
    --seconds 0.5 --note 57:40:0:0.2 --note 69:100:0.1:0.3 --note 76:90:0.2:0.2

# The arpeggiator, synced at "Rate: 1/32" (item 13 of 21), on a three-step
# pattern: step 1 plays (key 1: every held key in Chord mode, the lowest held
# key in Simple mode; key 13: an octave above it), step 2 is "no event" (key
# 128: the notes go on), step 3 a rest. A tick lasts
# S = rate x 0.46875 x 16 x 0.03125 / tempo samples (16: a 1/32 note in 64th
# notes) and a step 32 ticks: 3,000 samples at 48 kHz and 120 bpm, so notes
# start every 9,000 samples, 22 times while the chord (48, 52, 55) is held
# from 0.25 s for 4 s; at 80 bpm every 13,500, 15 times. The clock restarts
# on the chord's sample, and a step's notes start with the block in which its
# tick falls. The amp envelope starts at once, holds full level (a note left
# hanging would go on sounding) and releases in about 5 ms a tenth. Arp on,
# synced, the rate, 3 steps (2/31), keys 2 and 3, the amp envelope, and the
# phaser, delay and reverb off, whose tails would fill the gaps.
arp_settings=(--set 115=1 --set 114=1 --set 71=0.65 --set 320=0.0645161
    --set 257=1 --set 258=0 --set 18=0 --set 20=1 --set 21=0.1
    --set 116=0 --set 117=0 --set 118=0)
# arp_plays MODE_VALUE KEY1_VALUE BPM(- for no transport: 120) BLOCK HZ(0: any) ENDS
# ENDS: "release" when the player's note-offs end the sound, "step" when it
# is the arpeggiator's own note, which ends at its next step that is not
# "no event".
arp_plays() {
    local mode=$1 key=$2 bpm=$3 block=$4 hz=$5 ends=$6
    local tempo=120 tempo_opt=()
    [ "$bpm" != - ] && tempo=$bpm && tempo_opt=(--bpm "$bpm")
    local expected silent_from
    expected=$(awk -v tempo="$tempo" -v block="$block" -v ends="$ends" '
        function at(k) { x = k * step; return start + (x == int(x) ? x : int(x) + 1) }
        BEGIN {
            rate = 48000; start = 12000; release = start + 4 * rate
            step = 32 * rate * 0.46875 * 16 * 0.03125 / tempo
            for (k = 0; at(k) < release; k++)
                if (k % 3 == 0) list = list " " int(at(k) / block) * block
            end = release
            if (ends == "step") { for (k = 0; at(k) < release || k % 3 == 1; k++); end = at(k) }
            printf "%.4f%s", end / rate + 0.05, list }')
    silent_from=${expected%% *}
    expected=${expected#* }
    local pitch=()
    [ "$hz" != 0 ] && pitch=(--measure 0.26:0.37)
    "$host" render "$bundle" "$work/arp.wav" --state "$state" --rate 48000 --block "$block" \
        "${tempo_opt[@]}" --seconds 4.75 "${arp_settings[@]}" --set 125="$mode" --set 256="$key" \
        --note 48:100:0.25:4 --note 52:100:0.25:4 --note 55:100:0.25:4 \
        --measure 4.22:4.245 --measure "$silent_from":4.75 "${pitch[@]}" --onsets --check \
        > "$work/arp.txt" || { cat "$work/arp.txt"; return 1; }
    awk -v expected="$expected" -v hz="$hz" '
        BEGIN { n = 0; m = 0 }
        /^onset / { got[n++] = $2 }
        /^measure / { split($4, p, "="); split($6, f, "="); peak[m] = p[2] + 0; freq[m++] = f[2] + 0 }
        END {
            e = split(expected, want, " ")
            ok = n == e && n > 1 && got[0] - want[1] >= 0 && got[0] - want[1] < 48
            for (j = 1; j < n && j < e; j++) {
                gap = got[j] - got[j - 1]; gaps = gaps " " gap
                d = gap - (want[j + 1] - want[j]); if (d < -1 || d > 1) ok = 0
            }
            printf "onsets %d (expected %d) at %s, spacings%s\n", n, e, got[0], gaps
            printf "before release peak %g, after peak %g\n", peak[0], peak[1]
            ok = ok && peak[0] > 0.01 && peak[1] < 1e-4
            if (hz != 0) { printf "pitch %g\n", freq[2]; ok = ok && freq[2] > hz * 0.997 && freq[2] < hz * 1.003 }
            exit ok ? 0 : 1 }' "$work/arp.txt"
}
while read -r mode key bpm block hz ends what; do
    check "arpeggiator: $what" arp_plays "$mode" "$key" "$bpm" "$block" "$hz" "$ends"
done <<'CASES'
0 0.0078125 - 500 0 release Chord, no transport (120 bpm), 22 chords 9000 samples apart
0 0.0078125 120 512 0 release Chord at 120 bpm, 512-sample blocks
0 0.0078125 80 500 0 release Chord at 80 bpm, 15 chords 13500 samples apart
0.8 0.1015625 120 500 523.251 step Simple, key 13: note 60 from the lowest key 48, ends at its next step
CASES

# A chord in the very first block, with the arpeggiator switched on by the
# same block's parameter changes: the program's own settings, applied when
# the instance opened, must act before those keys and not release them.
first_block_arp_plays() {
    "$host" render "$bundle" "$work/arp-first.wav" --state "$state" --rate 48000 --block 2000 \
        --seconds 1 "${arp_settings[@]}" --set 125=0 --set 256=0.0078125 \
        --note 48:100:0:0.9 --note 52:100:0:0.9 --measure 0:0.9 --check > "$work/arp-first.txt" || return 1
    cat "$work/arp-first.txt"
    awk '/^measure / { split($4, p, "="); ok = p[2] + 0 > 0.01; found = 1 } END { exit (found && ok) ? 0 : 1 }' \
        "$work/arp-first.txt"
}
check "arpeggiator: a chord in the first block plays" first_block_arp_plays

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
