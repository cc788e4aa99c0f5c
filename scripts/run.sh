#!/usr/bin/env bash
# Installs the prerequisites, builds the instrument, installs the VST3 into ~/.vst3 and the LV2 into
# ~/.lv2, and starts the standalone instrument. Without a display it says so, renders the audition
# phrase to a WAV file instead and exits cleanly.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVIK_BUILD_DIR:-$root/build}"
jobs="${TAVIK_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=(TavikHandpan_VST3 TavikHandpan_LV2 TavikHandpan_Standalone)
if grep -q "tavik-render" "$build/build.ninja" 2>/dev/null; then
    targets+=(tavik-render)
fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

artefacts="$build/TavikHandpan_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tavik Handpan.vst3"
cp -R "$artefacts/VST3/Tavik Handpan.vst3" "$HOME/.vst3/"
echo "Installed the VST3 plug-in: $HOME/.vst3/Tavik Handpan.vst3"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Tavik Handpan.lv2"
cp -R "$artefacts/LV2/Tavik Handpan.lv2" "$HOME/.lv2/"
echo "Installed the LV2 plug-in: $HOME/.lv2/Tavik Handpan.lv2"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display is available, so the standalone instrument cannot open its window."
    if [ -x "$build/tools/render/tavik-render" ]; then
        out="$build/audition-phrase.wav"
        "$build/tools/render/tavik-render" --phrase --output "$out"
        echo "Rendered the audition phrase instead: $out"
    fi
    exit 0
fi

exec "$artefacts/Standalone/Tavik Handpan"
