#!/usr/bin/env bash
# Installs what is needed, builds, installs Korvani3.vst3 into ~/.vst3 and
# renders a short demo through the installed bundle.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/configure.sh

bundle=$(find build/processor -type d -name Korvani3.vst3 -path '*VST3*' | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Korvani3.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Korvani3.vst3"

# The demo plays a small SFZ kit that our own tool writes, loaded from a host
# state that names it, as a saved project would load it.
host=$(find build/tools -type f -name korvani_host -perm -u+x | head -n 1)
kit_tool=$(find build/tools -maxdepth 1 -type f -name korvani_demo_kit -perm -u+x | head -n 1)
"$kit_tool" build/demo-kit
"$host" render "$HOME/.vst3/Korvani3.vst3" demo.wav --rate 48000 --seconds 3.5 \
    --state build/demo-kit/demo-state.bin \
    --note 48:100:0:1 --note 55:100:0.5:1 --note 60:110:1:1.5 --note 64:110:1.5:1 \
    --note 45:50:2:1.5 --note 76:90:2.2:1.2 --check
echo "Rendered demo.wav"
