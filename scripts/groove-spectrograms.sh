#!/usr/bin/env bash
# Renders two factory grooves and draws their spectrograms, to look at by hand (not part of the
# tests: sox is installed here only when missing).
#   bash scripts/groove-spectrograms.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$build/grooves}"
if ! command -v sox > /dev/null; then
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y --no-install-recommends sox; else sudo apt-get install -y --no-install-recommends sox; fi
fi
mkdir -p "$out"
render="$build/tools/render/tavik-render"
"$render" --groove 9 --bars 4 --tempo 96 --output "$out/knock-shuffle.wav"
"$render" --groove 7 --bars 4 --tempo 110 --output "$out/ghost-river.wav"
for name in knock-shuffle ghost-river; do
    sox "$out/$name.wav" -n remix 1 spectrogram -x 1600 -y 513 -z 90 -t "$name" -o "$out/$name.png"
done
echo "spectrograms in $out"
