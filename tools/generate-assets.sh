#!/usr/bin/env bash
# Regenerates the instrument's generated assets: resources/handpan.zip, the handpan recordings
# made from the physical model in tools/recordings/HandpanModel.h, and resources/handpan_bronze.png,
# the picture of the instrument drawn by tools/picture/GeneratePicture.cpp. Builds the generators
# with CMake, runs each twice and replaces an asset only when both runs wrote byte-identical files.
#
#   bash tools/generate-assets.sh
#
# Builds into build/ (set TAVIK_BUILD_DIR for another folder, TAVIK_JOBS for the parallel jobs).
# Measure the result with <build>/tools/recordings/tavik-analyse-recordings.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVIK_BUILD_DIR:-$root/build}"
jobs="${TAVIK_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs" --target tavik-generate-recordings tavik-generate-picture

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

generator="$build/tools/recordings/tavik-generate-recordings"
"$generator" "$work/first.zip"
"$generator" "$work/second.zip"
if ! cmp -s "$work/first.zip" "$work/second.zip"; then
    echo "generate-assets: two runs of the recordings generator differ; resources/handpan.zip left as it was" >&2
    exit 1
fi

if cmp -s "$work/first.zip" "$root/resources/handpan.zip"; then
    echo "generate-assets: resources/handpan.zip is up to date"
else
    mv "$work/first.zip" "$root/resources/handpan.zip"
    echo "generate-assets: wrote resources/handpan.zip"
    # The embedded resources are rebuilt when CMake runs again (it rewrites their file list).
    cmake -S "$root" -B "$build" > /dev/null
fi

picture="$build/tools/picture/tavik-generate-picture"
"$picture" "$work/first.png"
"$picture" "$work/second.png"
if ! cmp -s "$work/first.png" "$work/second.png"; then
    echo "generate-assets: two runs of the picture generator differ; resources/handpan_bronze.png left as it was" >&2
    exit 1
fi

if cmp -s "$work/first.png" "$root/resources/handpan_bronze.png"; then
    echo "generate-assets: resources/handpan_bronze.png is up to date"
else
    mv "$work/first.png" "$root/resources/handpan_bronze.png"
    echo "generate-assets: wrote resources/handpan_bronze.png"
    cmake -S "$root" -B "$build" > /dev/null
fi
