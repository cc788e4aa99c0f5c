#!/usr/bin/env bash
# Installs the prerequisites, builds everything and runs the whole test suite (Linux, then the
# Windows cross build under Wine). Exits non-zero on any failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVIK_BUILD_DIR:-$root/build}"
jobs="${TAVIK_JOBS:-$(nproc)}"

# Every stage counts its tests into one tally (scripts/tally.sh); the run closes with each
# stage's time and the line "N passed, N failed, N skipped", also when a stage fails.
source "$root/scripts/tally.sh"
tally_begin "$build"

tally_stage "prerequisites"
bash "$root/scripts/setup.sh"

# What the run has to work with: it needs about 8 GB of disk (four builds and the compiler cache).
echo "== Free disk space"
df -h "$root" "${TMPDIR:-/tmp}" || true

source "$root/scripts/sanitizer-build.sh"

tally_stage "release build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$jobs"

# The editor tests draw their components off screen and need no display. The few that open a
# native dialog need a real desktop with a window manager and skip themselves without a display
# (under a bare virtual X server JUCE's dialogs ask for window-manager atoms that do not exist).
tally_stage "unit tests (CTest)"
(cd "$build" && tally_ctest --output-on-failure --parallel "$jobs" --timeout 600)

# The tests where threads meet (tuning hand-over to the audio thread, shared objects) once more
# under ThreadSanitizer, which stops at the first data race.
tally_stage "ThreadSanitizer build and tests"
tsan="${build}-tsan"
tsan_flags="-fsanitize=thread"
cmake -S "$root" -B "$tsan" -G Ninja "${sanitizer_build_type[@]}" \
    -DCMAKE_C_FLAGS="$tsan_flags" -DCMAKE_CXX_FLAGS="$tsan_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$tsan_flags" -DCMAKE_SHARED_LINKER_FLAGS="$tsan_flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$tsan_flags"
cmake --build "$tsan" --parallel "$jobs" --target tavik_tests
TSAN_OPTIONS="halt_on_error=1" tally_gtest_shards "$jobs" "$tsan/tests/tavik_tests" \
    --gtest_filter='ProcessorTuning.*:*Share*:ChordVoicing.VoicingChordsOnTheAudioThreadNeverAllocates:HostThreads.*:GrooveInstrument.GrooveThreads*:GrooveInstrument.PlaysAndSwitches*:GroovePage.GrooveThreads*'
done_with_build "$tsan"

bash "$root/scripts/test-hostile.sh"

if [ -f "$root/scripts/windows/test-windows.sh" ]; then
    bash "$root/scripts/windows/test-windows.sh"
fi

# The bundles in outside validators and a real DAW (Ardour, headless).
bash "$root/scripts/test-hosts.sh"
