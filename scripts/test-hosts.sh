#!/usr/bin/env bash
# Runs the freshly built bundles in outside checkers and a real DAW, prerequisites included;
# exits non-zero when any of them fails.
#
#   bash scripts/test-hosts.sh
#
# - Steinberg's VST3 validator in extensive mode on the Linux bundle, and under wine64 on the
#   Windows bundle when there is one (scripts/windows/test-windows.sh builds it); pluginval at
#   strictness 10 on the Linux bundle under a virtual X server. The validators come ready built
#   from ../shared/tools/validators/ beside the checkout (or TAVIK_VALIDATORS_DIR); without that
#   folder these checks are skipped.
# - The LV2 bundle as lilv sees it (lv2info), with the VST3's parameters and programs; its
#   description checked against LV2's own definitions (lv2_validate) and against the parameter
#   table (menu points within range, units).
# - A headless Ardour 7 session for the VST3 and for the LV2: a MIDI track with the instrument
#   and four notes, two parameters changed, saved, reloaded and exported to WAV, whose pitches
#   and channel balance are checked (tests/daw). Ardour runs under gdb: when it crashes with no
#   frame of the instrument on the crashing thread's stack (Ardour 7.3's export now and then
#   corrupts its own heap, with Ardour's own synthesizer as well, and a later free aborts),
#   that step is run once more and the log says so; a failed check of the instrument, a hang
#   or a crash with the instrument on the stack never is.
#   TAVIK_ARDOUR_RUNS=N runs both sessions N times in a row (default 1).
#
# Every step counts as one test in the run's tally (scripts/tally.sh), except Steinberg's
# validator, which counts the tests it reports.
#
# The bundles are the ones in TAVIK_BUILD_DIR (or build/) and TAVIK_WINDOWS_BUILD_DIR (or
# build-win/); the work files go to <build>/hosts.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVIK_BUILD_DIR:-$root/build}"
win_build="${TAVIK_WINDOWS_BUILD_DIR:-$root/build-win}"
validators="${TAVIK_VALIDATORS_DIR:-$root/../shared/tools/validators}"
artefacts="$build/TavikHandpan_artefacts/Release"
vst3="$artefacts/VST3/Tavik Handpan.vst3"
lv2="$artefacts/LV2/Tavik Handpan.lv2"
windows_vst3="$win_build/TavikHandpan_artefacts/Release/VST3/Tavik Handpan.vst3"
lv2_uri="https://tavik.audio/plugins/handpan"
work="$build/hosts"
started=$SECONDS
ardour_runs="${TAVIK_ARDOUR_RUNS:-1}"

source "$root/scripts/tally.sh"
tally_begin "$build"
tally_stage "hosts and validators"

failures=()
fail() {
    echo "FAILED: $*"
    failures+=("$*")
}

# ---- Prerequisites ---------------------------------------------------------------------------
# Ardour (setup.sh leaves out its recommended video timeline, which would bring ffmpeg), lilv's
# tools and the LV2 core definitions they read plug-in classes from (lv2-dev also brings
# lv2_validate, which runs sordi's sord_validate), Wine, the libraries that pluginval needs, and
# gdb, which tells where Ardour crashed.
bash "$root/scripts/setup.sh" ardour lilv-utils lv2-dev sordi wine64 libasound2 libfontconfig1 libfreetype6 gdb

for bundle in "$vst3" "$lv2"; do
    [ -d "$bundle" ] || { echo "No bundle at $bundle: build the instrument first (scripts/test.sh)"; exit 1; }
done
pitches="$build/tests/daw/tavik_wav_pitches"
parity="$build/scripts/windows/tests/tavik_bundle_parity"
lv2_description="$build/tests/host/tavik_lv2_description_test"
for tool in "$pitches" "$parity" "$lv2_description"; do
    [ -x "$tool" ] || { echo "No $tool: build the tests first (scripts/test.sh)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work"
# Ardour, the validators and the plug-in itself keep their settings and caches in a home of
# their own here, away from the user's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME"

# Runs a step with its output in $work/<name>.log, counted as one test (a step that counts its
# own tests sets step_counted); when it fails, shows the log's error lines and its end.
step_counted=0 step_name=""
step() {
    local name="$1" t=$SECONDS log="$work/$1.log"
    shift
    step_counted=0 step_name="$name"
    if "$@" > "$log" 2>&1; then
        echo "ok      $name ($((SECONDS - t)) s)"
        [ "$step_counted" -eq 1 ] || tally_add "$name" 1 0
    else
        grep -iE "error|fail|retried" "$log" | grep -v "Ignored format" | head -n 20 || true
        echo "..."
        tail -n 15 "$log"
        fail "$name (log: $log)"
        [ "$step_counted" -eq 1 ] || tally_add "$name" 0 1
    fi
}

# ---- Validators -------------------------------------------------------------------------------
# Steinberg's validator closes with "Result: N tests passed, M tests failed", and that line
# decides: under Wine its exit code says nothing.
steinberg_validator() {
    local output result
    output="$("$@" 2>&1)" || true
    printf '%s\n' "$output"
    result="$(grep -E "^ *Result: [0-9]+ tests passed, [0-9]+ tests failed" <<< "$output" | tail -n 1)"
    echo "${result:-no result line}"
    if [[ "$result" =~ Result:\ ([0-9]+)\ tests\ passed,\ ([0-9]+)\ tests\ failed ]]; then
        tally_add "$step_name" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
        step_counted=1
    fi
    [[ "$result" =~ Result:\ ([0-9]+)\ tests\ passed,\ 0\ tests\ failed ]] && [ "${BASH_REMATCH[1]}" -gt 0 ]
}

wine_validator() {
    # The Windows tests' prefix when there is one (it saves Wine's first start), else one here.
    export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -d "$win_build/wineprefix/drive_c" ] && WINEPREFIX="$win_build/wineprefix"
    mkdir -p "$WINEPREFIX"
    (unset DISPLAY; exec /usr/lib/wine/wine64 "$validators/vst3-validator.exe" -e "Z:${windows_vst3//\//\\}")
}

# The validator passes a program change that is not a list with a note; hosts may then draw the
# program as a continuous knob.
vst3_validator_notes() {
    ! grep -E "is kIsProgramChange, but not a kIsList" "$1"
}

if [ -d "$validators" ]; then
    step vst3-validator steinberg_validator "$validators/vst3-validator" -e "$vst3"
    if [ -d "$windows_vst3" ]; then
        step vst3-validator-windows steinberg_validator wine_validator
    else
        echo "No Windows bundle at $windows_vst3: the Windows validator is skipped"
    fi
    step pluginval xvfb-run -a "$validators/pluginval" --strictness-level 10 --validate "$vst3"
    for log in "$work"/vst3-validator*.log; do
        echo "        $(basename "$log" .log): $(tail -n 1 "$log")"
    done
    step vst3-validator-notes vst3_validator_notes "$work/vst3-validator.log"
else
    echo "No validators at $validators (they come with the project's shared tools): the VST3 validator and pluginval are skipped"
fi

# ---- The LV2 bundle as lilv sees it ------------------------------------------------------------
# The instrument's parameters (those before the VST3 wrapper's own "Bypass") and programs, in
# the VST3's order, must be the LV2's parameters and presets.
lv2_bundle() {
    LV2_PATH="$artefacts/LV2:/usr/lib/lv2" lv2info "$lv2_uri" > "$work/lv2info.txt" || return 1
    cat "$work/lv2info.txt"
    local problems=0
    grep -q "Class: *Instrument Plugin" "$work/lv2info.txt" || { echo "lv2info: not an instrument"; problems=1; }
    # Ports: one paragraph each, its types in any order.
    ports() { awk -v RS= -v a="$1" -v b="$2" 'index ($0, a) && index ($0, b) { n++ } END { print n + 0 }' "$work/lv2info.txt"; }
    [ "$(ports "lv2core#AudioPort" "lv2core#OutputPort")" -eq 2 ] &&
        [ "$(ports "lv2core#AudioPort" "lv2core#InputPort")" -eq 0 ] || { echo "lv2info: not a stereo output"; problems=1; }
    # lv2info does not show which events an atom port takes; the bundle's description does.
    [ "$(ports "atom#AtomPort" "lv2core#InputPort")" -eq 1 ] && grep -q "midi:MidiEvent" "$lv2/dsp.ttl" ||
        { echo "lv2info: no MIDI input"; problems=1; }

    "$parity" --report "$vst3" "$work/vst3-report.txt" > /dev/null || return 1
    sed -n 's/^program [0-9]*\t//p' "$work/vst3-report.txt" > "$work/vst3-programs.txt"
    sed -n 's/^parameter [0-9]*\t[^|]*| \(.*\) |.*|.*|.*|.*$/\1/p' "$work/vst3-report.txt" |
        sed '/^Bypass$/,$d' > "$work/vst3-parameters.txt"
    awk '/a pset:Preset ;/ { preset = 1 } preset && /^\trdfs:label "/ { sub (/^\trdfs:label "/, ""); sub (/" ;$/, ""); print; preset = 0 }' \
        "$lv2/manifest.ttl" > "$work/lv2-programs.txt"
    awk '/a lv2:Parameter ;/ { getline; sub (/^[ \t]*rdfs:label "/, ""); sub (/" ;$/, ""); print }' \
        "$lv2/dsp.ttl" > "$work/lv2-parameters.txt"
    # An LV2 host knows a parameter by its URI, not by its place; JUCE writes them group by group,
    # so the same parameters may stand in another order than the VST3's host order.
    sort "$work/vst3-parameters.txt" > "$work/vst3-parameters-sorted.txt"
    sort "$work/lv2-parameters.txt" > "$work/lv2-parameters-sorted.txt"
    diff "$work/vst3-parameters-sorted.txt" "$work/lv2-parameters-sorted.txt" > /dev/null ||
        { echo "the LV2's parameters are not the VST3's:"; diff "$work/vst3-parameters-sorted.txt" "$work/lv2-parameters-sorted.txt"; problems=1; }
    diff "$work/vst3-programs.txt" "$work/lv2-programs.txt" > /dev/null ||
        { echo "the LV2's presets are not the VST3's programs:"; diff "$work/vst3-programs.txt" "$work/lv2-programs.txt"; problems=1; }
    echo "$(wc -l < "$work/lv2-parameters.txt") parameters and $(wc -l < "$work/lv2-programs.txt") presets, as in the VST3"
    [ "$problems" -eq 0 ]
}
step lv2-bundle lv2_bundle

# ---- The LV2 description's rules ---------------------------------------------------------------
# lv2_validate splits its arguments at spaces, so on the bundle itself ("Tavik Handpan.lv2") it
# checks nothing: it runs on a copy in a path without spaces, and its closing line decides.
lv2_validate_copy() {
    local copy="$work/lv2-validate/tavik.lv2" output result
    rm -rf "$work/lv2-validate"
    mkdir -p "$copy"
    cp "$lv2"/*.ttl "$copy/"
    output="$(lv2_validate "$copy"/*.ttl 2>&1)" || true
    printf '%s\n' "$output" | grep -v "^Skipping file"
    result="$(grep -E "^Found [0-9]+ errors? among [0-9]+ files" <<< "$output" | tail -n 1)"
    echo "${result:-no result line}"
    # LV2's own definitions and the bundle's three files were all read.
    local definitions
    definitions="$(grep -c '\.ttl" ' "$(command -v lv2_validate)")"
    [[ "$result" =~ ^Found\ 0\ errors\ among\ ([0-9]+)\ files ]] && [ "${BASH_REMATCH[1]}" -ge $((definitions + 3)) ]
}
step lv2-validate lv2_validate_copy
# Menu points within each parameter's range and units as the parameter table gives them.
step lv2-description "$lv2_description" "$lv2"
for log in lv2-validate lv2-description; do
    echo "        $log: $(tail -n 1 "$work/$log.log")"
done

# ---- Ardour ------------------------------------------------------------------------------------
session_script="$root/tests/daw/ardour-session.lua"
# The session's four pad keys sound the tuning's fields 1, 3, 7 and 9 (A3 E4 Bb4 D5) transposed
# by the 3 semitones it sets; its balance of 75 % to the right leaves the left a quarter.
expected_notes="60,67,73,77"

# ardour7-lua reads the plug-in scanner's cache and scans nothing itself. The scanner's cache
# entry counts only for a bundle older than the cache file, so the scanned copy is made older.
ardour_scan_vst3() {
    mkdir -p "$HOME/.vst3"
    cp -R "$vst3" "$HOME/.vst3/"
    find "$HOME/.vst3" -exec touch -d "@$(($(date +%s) - 3600))" {} +
    LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Tavik Handpan.vst3"
}

# ardour_lua <log> <script arguments>: ardour7-lua under gdb, which prints the crashing thread's
# stack when Ardour dies of a signal. Returns 0 when the script passed, 1 when it failed, 2 when
# Ardour crashed where the instrument has no part: in a thread without a frame of the instrument
# on its stack. (gdb runs the program behind the ardour7-lua wrapper, with the wrapper's
# environment.)
ardour_lua() {
    local log="$1"
    shift
    (
        eval "$(grep '^export ' "$(command -v ardour7-lua)")"
        program="$(sed -n 's/^exec \([^ ]*\) .*/\1/p' "$(command -v ardour7-lua)")"
        exec timeout --kill-after=10 300 gdb -q -nx -batch -iex "set debuginfod enabled off" \
            -ex "set pagination off" -ex "handle SIGPIPE SIGUSR1 SIGUSR2 SIGALRM nostop noprint pass" \
            -ex run -ex "bt 40" --args "$program" "$session_script" "$@"
    ) > "$log" 2>&1 || true
    local output
    output="$(grep -v '^\[New Thread\|^\[Thread .* exited\]\|^\[Inferior \|^\[Thread debugging\|^Using host libthread_db\|^BFD: \|^warning: \|^No stack\.$' "$log" || true)"
    printf '%s\n' "$output"
    if grep -q "received signal SIG" "$log"; then
        if sed -n '/received signal SIG/,$p' "$log" | grep -q "Tavik Handpan"; then
            echo "Ardour crashed with the instrument on the crashing thread's stack"
            return 1
        fi
        echo "Ardour crashed in its own code (no frame of the instrument on the crashing thread's stack)"
        return 2
    fi
    # (gdb's own exit code is that of its last command; the program's is in gdb's closing line.)
    grep -q '^\[Inferior 1 (process [0-9]*) exited normally\]' "$log" && grep -qx "ok" <<< "$output"
}

# ardour_step <what> <script arguments>: one ardour7-lua step, run once more when Ardour crashed
# in its own code.
ardour_step() {
    local what="$1" status=0
    shift
    ardour_lua "$work/ardour-lua.log" "$@" || status=$?
    if [ "$status" -eq 2 ]; then
        echo "RETRIED: $what: Ardour crashed outside the instrument; running the step once more"
        ardour_retries=$((ardour_retries + 1))
        status=0
        # (A step starts afresh: create makes its session folder, check its export folder.)
        case "$1" in create) rm -rf "$3" ;; check) rm -rf "$4" ;; esac
        ardour_lua "$work/ardour-lua.log" "$@" || status=$?
    fi
    [ "$status" -eq 0 ]
}

ardour_session() {
    local format="$1" session="$work/ardour-$1" export="$work/ardour-$1-export"
    rm -rf "$session" "$export"
    ardour_step "$format session, create" create "$format" "$session" || return 1
    ardour_step "$format session, check" check "$format" "$session" "$export" || return 1
    local wav
    wav="$(find "$export" -name "*.wav" | head -n 1)"
    [ -n "$wav" ] || { echo "Ardour exported no WAV file"; return 1; }
    "$pitches" "$wav" --onset 0.5 --spacing 1 --notes "$expected_notes" --right-over-left 9
}

mkdir -p "$HOME/.lv2"
cp -R "$lv2" "$HOME/.lv2/"
export LV2_PATH="$HOME/.lv2:/usr/lib/lv2"
step ardour-vst3-scan ardour_scan_vst3
ardour_retries=0
for run in $(seq 1 "$ardour_runs"); do
    suffix=""
    [ "$ardour_runs" -eq 1 ] || suffix="-run$run"
    step "ardour-vst3$suffix" ardour_session VST3
    step "ardour-lv2$suffix" ardour_session LV2
done
[ "$ardour_retries" -eq 0 ] || echo "Ardour crashed outside the instrument $ardour_retries times; each of those steps was run once more"
for format in vst3 lv2; do
    grep -h "^ok *note\|^FAILED *note\|RMS" "$work/ardour-$format.log" 2>/dev/null | sed "s/^[a-zA-Z]* */        $format: /" || true
done

echo "Hosts and validators: $((SECONDS - started)) s"
if [ ${#failures[@]} -gt 0 ]; then
    echo "${#failures[@]} host checks failed:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "All host checks passed"
