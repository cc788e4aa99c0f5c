#!/usr/bin/env bash
# Builds the Windows VST3, standalone and host tests with mingw-w64 and runs the tests under
# wine64, prerequisites included; exits non-zero on any failure.
#
#   bash scripts/windows/test-windows.sh
#
# The tests: the Windows bundle imports only Windows' own DLLs and exports the VST3 entry
# points; the VST3 host test loads, plays and restores it under Wine; and the Windows bundle
# matches the Linux bundle (identity, buses, parameters, programs, the decoded recordings, and
# the pitch and level of a set of notes).
#
# The Linux bundle is the one in TAVIK_LINUX_BUILD_DIR; without it, the one in TAVIK_BUILD_DIR
# (or build/) when that folder is a configured build (scripts/test.sh has just built it);
# otherwise the Linux plug-in is built into build-win/linux.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

source "$root/scripts/tally.sh"
tally_begin "$win_build"
tally_stage "Windows build and tests"

started=$SECONDS
windows_prerequisites

# ---- The Linux reference --------------------------------------------------------------------
linux_build="${TAVIK_LINUX_BUILD_DIR:-}"
if [ -z "$linux_build" ]; then
    linux_build="${TAVIK_BUILD_DIR:-$root/build}"
    [ -f "$linux_build/CMakeCache.txt" ] || linux_build="$win_build/linux"
fi
if [ ! -f "$linux_build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIK_BUILD_TESTS=OFF
fi
cmake --build "$linux_build" --parallel "$jobs" --target TavikHandpan_VST3

# The measuring tool comes from the Linux build when it has one (no second compile of JUCE);
# otherwise from a small project of its own.
if grep -q "tavik_bundle_parity" "$linux_build/build.ninja" 2>/dev/null; then
    cmake --build "$linux_build" --parallel "$jobs" --target tavik_bundle_parity
    parity_tool="$linux_build/scripts/windows/tests/tavik_bundle_parity"
else
    parity_linux="$win_build/parity-linux"
    cmake -S "$root/scripts/windows/tests" -B "$parity_linux" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$parity_linux" --parallel "$jobs"
    parity_tool="$parity_linux/tavik_bundle_parity_artefacts/Release/tavik_bundle_parity"
fi
mkdir -p "$win_build"
reference="$win_build/linux-bundle-report.txt"
"$parity_tool" --report \
    "$linux_build/$windows_bundle" "$reference" "$root/resources/handpan.zip" > /dev/null
echo "Linux reference report: $reference"

# ---- The Windows build and its tests under Wine ---------------------------------------------
windows_build -DTAVIK_BUILD_TESTS=ON -DTAVIK_PARITY_REFERENCE="$reference"

export WINEPREFIX="$win_build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers (and their dialogs) when the prefix is first made.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
(cd "$win_build" && tally_ctest --output-on-failure --timeout 900)

echo "Windows build and tests: $((SECONDS - started)) s"
