#!/usr/bin/env bash
# Hostile inputs: the fuzz driver's damaged host states (through the built VST3 bundle), preset
# files, tunings files and Scala files (through the processor's loaders) and random MIDI and
# blocks at random rates (through the processor), with its counts; then the unit tests and the
# fuzz driver once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Expects the release build of scripts/test.sh in $TAVIK_BUILD_DIR (default build/).
#
#   TAVIK_FUZZ_CASES   cases per kind of input (default 2000)
#   TAVIK_FUZZ_SEGMENTS  segments of MIDI and blocks (default 60)
#   TAVIK_FUZZ_SEED    the seed every case derives from (default 14)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVIK_BUILD_DIR:-$root/build}"
jobs="${TAVIK_JOBS:-$(nproc)}"
cases="${TAVIK_FUZZ_CASES:-2000}"
seed="${TAVIK_FUZZ_SEED:-14}"
segments="${TAVIK_FUZZ_SEGMENTS:-60}"
source "$root/scripts/sanitizer-build.sh"
source "$root/scripts/tally.sh"
tally_begin "$build"

# fuzz <build folder> <configuration> [<MIDI segments> <seconds a case may take>]: each kind of
# input the driver reports ("host states ...: 2000 cases", "MIDI ...: 60 segments") counts as one
# test; a driver that fails counts one failure.
fuzz() {
    local status=0 kinds
    tally_logged "$1/tests/host/tavik_hostile_fuzz" --seed "$seed" --states "$cases" --presets "$cases" \
        --tunings "$cases" --scala "$cases" --process "${3:-$segments}" --hang-seconds "${4:-10}" \
        --bundle "$1/TavikHandpan_artefacts/$2/VST3/Tavik Handpan.vst3" || status=$?
    kinds="$(grep -cE '^[a-zA-Z ]+: [0-9]+ (cases|segments)' "$tally_log" || true)"
    rm -f "$tally_log"
    if [ "$status" -eq 0 ]; then tally_add "fuzz $2" "$kinds" 0; else tally_add "fuzz $2" "$kinds" 1; fi
    return "$status"
}

tally_stage "fuzzing the release build"
echo "(seed $seed, $cases cases per kind)"
cmake --build "$build" --parallel "$jobs" --target tavik_hostile_fuzz
fuzz "$build" Release

# The sanitizers stop at the first report (halt_on_error; the undefined-behaviour checks stay
# recoverable only so that scripts/ubsan-suppressions.txt can excuse JUCE's own code by name,
# never the instrument's).
tally_stage "AddressSanitizer+UBSan build"
asan="${build}-asan"
# (GCC leaves float-to-int conversions out of "undefined": they are asked for by name.)
flags="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer"
cmake -S "$root" -B "$asan" -G Ninja "${sanitizer_build_type[@]}" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="$flags"
cmake --build "$asan" --parallel "$jobs" --target tavik_tests tavik_hostile_fuzz

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan-suppressions.txt"
export ASAN_OPTIONS="halt_on_error=1"
tally_stage "unit tests under ASan+UBSan"
# (From the build folder: the editor tests leave their pictures in the working folder. The tests
# are shared out among as many processes as there are jobs.)
(cd "$asan" && tally_gtest_shards "$jobs" tests/tavik_tests --gtest_brief=1)
tally_stage "fuzzing under ASan+UBSan"
# (Fewer MIDI segments, each block given longer: the sanitizers slow the voices' reading some
# thirty times over, and a block of 2048 samples at 8 kHz holds a quarter of a second of sound.)
fuzz "$asan" RelWithDebInfo $((segments / 6)) 120
done_with_build "$asan"
