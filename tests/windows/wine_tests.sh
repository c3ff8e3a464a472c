#!/usr/bin/env bash
# Plays the cross-built Windows bundle in the cross-built test host under Wine.
# Usage: wine_tests.sh <windows build tree> <this folder>
set -u
tree=$(realpath "$1")
here=$2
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

check "exports and imports of the DLL" exports
check "factory and class IDs" bash "$here/factory_test.sh" "$factory" "$dll" windows wine
# Windows programs end their lines with CR LF.
check "host loads the DLL" bash -c "wine '$host' info '$dll' 2>&1 | tr -d '\\r' > '$work/info.txt'; [ \${PIPESTATUS[0]} -eq 0 ]"
check "name" has "name: Korvani 3"
check "category" has "category: Instrument|Synth"
check "no input bus" has "input buses: 0"
check "stereo output named Output" has '  bus 0: "Output" channels=2'
check "render a note" wine "$host" render "$dll" "$work/note.wav" --seconds 0.5 --block 480 --note 60:100:0:0.3 --check
check "render mono" wine "$host" render "$dll" "$work/mono.wav" --channels 1 --seconds 0.3 --note 60:100:0:0.2 --check
check "state round trip" wine "$host" roundtrip "$dll" --seconds 0.3 --note 60:100:0:0.2

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
