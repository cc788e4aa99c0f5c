#!/usr/bin/env bash
# Builds the 64-bit Windows VST3 and standalone app on Debian with mingw-w64, prerequisites
# included:
#
#   bash scripts/windows/build.sh
#
# Output in build-win/ (set TAVIK_WINDOWS_BUILD_DIR for another folder, TAVIK_JOBS for the
# number of parallel jobs):
#   build-win/TavikHandpan_artefacts/Release/VST3/Tavik Handpan.vst3   the bundle
#   build-win/TavikHandpan_artefacts/Release/Standalone/Tavik Handpan.exe
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

windows_prerequisites
windows_build -DTAVIK_BUILD_TESTS=OFF

echo
echo "Windows VST3 bundle: $win_build/$windows_bundle"
echo "Windows standalone:  $win_build/TavikHandpan_artefacts/Release/Standalone/Tavik Handpan.exe"
