#!/usr/bin/env bash
# Plays the cross-built Windows bundle in the cross-built test host under Wine.
# Usage: wine_tests.sh <windows build tree> <this folder> <korvani_demo_kit> <rex_wine_loop>
set -u
tree=$(realpath "$1")
here=$2
kit_tool=${3:-}
rex_loop_tool=${4:-}
host="$tree/tools/korvani_host_artefacts/Release/korvani_host.exe"
factory="$tree/tools/korvani_factory.exe"
# A host must be given the DLL inside the bundle, not the bundle folder.
dll="$tree/processor/Korvani3_artefacts/Release/VST3/Korvani3.vst3/Contents/x86_64-win/Korvani3.vst3"
export WINEPREFIX="$tree/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k 2>/dev/null' EXIT

[ -d "$WINEPREFIX" ] || wineboot -i > /dev/null 2>&1
wineserver -w

passed=0
failed=0
check() {
    local name=$1
    shift
    if "$@" > "$work/out.txt" 2>&1; then
        passed=$((passed + 1)); echo "ok   $name"
    else
        failed=$((failed + 1)); echo "FAIL $name"; sed 's/^/     /' "$work/out.txt" | head -40
    fi
}
has() { grep -qxF -- "$1" "$work/info.txt" || { echo "missing line: $1"; head -20 "$work/info.txt"; return 1; }; }

exports() {
    local dump
    dump=$(x86_64-w64-mingw32-objdump -p "$dll") || return 1
    for sym in GetPluginFactory InitDll ExitDll; do
        grep -qE "\] $sym\$" <<< "$dump" || { echo "not exported: $sym"; return 1; }
    done
    # Only system DLLs: the C++ runtime, pthreads and zlib are linked in.
    local bad
    bad=$(grep "DLL Name:" <<< "$dump" | awk '{print tolower($3)}' \
        | grep -vE '^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comdlg32|comctl32|imm32|shlwapi|version|winmm|wininet|ws2_32|wsock32|rpcrt4|dwmapi|msvcrt|crypt32|setupapi|uuid|winspool\.drv|opengl32|uxtheme|dxgi|d2d1|dwrite|d3d11|msimg32|usp10|api-ms-win-.*)\.dll$')
    [ -z "$bad" ] || { echo "imports non-system DLLs: $bad"; return 1; }
}

# The engine and file tests built for Windows: the Windows file calls, paths
# and the maths library of the Windows build.
units() { wine "$1" --gtest_brief=1 2>&1 | tr -d '\r' | tail -3; [ "${PIPESTATUS[0]}" -eq 0 ]; }
check "engine tests built for Windows" units "$tree/tests/engine_tests.exe"
check "file tests built for Windows" units "$tree/tests/io_tests.exe"
check "exports and imports of the DLL" exports
check "factory and class IDs" bash "$here/factory_test.sh" "$factory" "$dll" windows wine
# Windows programs end their lines with CR LF.
check "host loads the DLL" bash -c "wine '$host' info '$dll' 2>&1 | tr -d '\\r' > '$work/info.txt'; [ \${PIPESTATUS[0]} -eq 0 ]"
check "name" has "name: Korvani 3"
check "category" has "category: Instrument|Synth"
check "no input bus" has "input buses: 0"
check "stereo output named Output" has '  bus 0: "Output" channels=2'
check "the host's one program has a name" has '  program 0: "Init Patch"'
own_params() {
    grep '^param ' "$work/info.txt" | head -180 \
        | sed -E 's/ id=[0-9-]+//; s/ value=[^ ]+//; s/ text="[^"]*"$//'
}
check "180 parameters as on Linux" diff "$here/../host/expected_parameters.txt" <(own_params)
check "render a note" wine "$host" render "$dll" "$work/note.wav" --seconds 0.5 --block 480 --note 60:100:0:0.3 --check
check "render mono" wine "$host" render "$dll" "$work/mono.wav" --channels 1 --seconds 0.3 --note 60:100:0:0.2 --check
check "state round trip" wine "$host" roundtrip "$dll" --seconds 0.3 --note 60:100:0:0.2

# The demo kit in a folder whose name is not ASCII, named by a state the way a
# user's project names it; the plug-in sees the folder through Wine's Z: drive.
kit_dir="$work/Klänge"
kit_written() {
    [ -n "$kit_tool" ] && "$kit_tool" "$kit_dir" "Z:$(tr / '\\' <<< "$kit_dir/DemoKit")" > /dev/null \
        && cp "$kit_dir/demo-state.bin" "$work/kit-state.bin"   # the host's own arguments stay ASCII
}
# plays NOTE VEL EXPECTED_HZ
kit_plays() {
    wine "$host" render "$dll" "$work/kit-$1.wav" --state "$work/kit-state.bin" --rate 48000 \
        --seconds 0.5 --note "$1:$2:0:0.5" --measure 0.15:0.45 --check 2>&1 | tr -d '\r' > "$work/measure.txt"
    cat "$work/measure.txt"
    awk -v hz="$3" '/^measure / { split($6, f, "="); split($4, p, "=");
        ok = (p[2] + 0 > 0.01) && (f[2] - hz < hz * 0.003) && (hz - f[2] < hz * 0.003); found = 1 }
        END { exit (found && ok) ? 0 : 1 }' "$work/measure.txt"
}
check "demo kit is written" kit_written
check "SFZ instrument from a state: soft layer at A3" kit_plays 57 40 220
check "SFZ instrument from a state: loud layer, B4" kit_plays 71 100 987.767
check "state round trip with the instrument" wine "$host" roundtrip "$dll" --state "$work/kit-state.bin" \
    --seconds 0.3 --note 57:100:0:0.2

# A REX loop through the Windows loader (LoadLibrary) and our own REX library,
# located by the setting; key 36 plays slice 0, a 200 Hz tone.
rex_dll="$tree/tests/rex/library/rex_test_library.dll"
winpath() { printf 'Z:%s' "$(tr / '\\' <<< "$1")"; }
rex_written() {
    [ -n "$rex_loop_tool" ] && "$rex_loop_tool" "$work/beat.rx2" \
        && "$kit_tool" --state "$work/rex-state.bin" "$(winpath "$work")" beat.rx2
}
# rex_render LIBRARY: prints the measure line of key 36
rex_render() {
    KORVANI_REX_LIBRARY="$(winpath "$1")" wine "$host" render "$dll" "$work/rex.wav" --state "$work/rex-state.bin" \
        --rate 48000 --seconds 0.5 --note 36:100:0:0.45 --measure 0.05:0.35 --check 2>&1 | tr -d '\r' > "$work/rex.txt"
    cat "$work/rex.txt"
}
rex_plays() {
    rex_render "$rex_dll"
    awk '/^measure / { split($6, f, "="); split($4, p, "=");
        ok = (p[2] + 0 > 0.01) && (f[2] > 199.4) && (f[2] < 200.6); found = 1 }
        END { exit (found && ok) ? 0 : 1 }' "$work/rex.txt"
}
rex_without_library() {
    rex_render "$work/no-such-library.dll"
    awk '/^measure / { split($4, p, "="); ok = (p[2] + 0 == 0); found = 1 } END { exit (found && ok) ? 0 : 1 }' \
        "$work/rex.txt"
}
check "REX loop and state are written" rex_written
check "REX loop through LoadLibrary: key 36 plays slice 0" rex_plays
check "REX loop without the library: silence, no crash" rex_without_library

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
