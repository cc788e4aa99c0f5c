# Sourced by the test scripts: one tally of every test the run runs, and the time of each stage.
# The run ends with a summary of the stages and one closing line "N passed, N failed, N skipped",
# printed also when a stage fails (the script still exits with the failure's code).
#
#   source "$root/scripts/tally.sh"
#   tally_begin <build folder>          the first script of a run makes the tally file
#                                       (<build>/test-tally.txt) and prints the summary when it
#                                       exits; scripts it calls find the file in TAVIK_TALLY and
#                                       add to it
#   tally_stage <name>                  a stage starts (the previous one ends): its time is
#                                       measured, and a stage that stops the run without having
#                                       counted a failure of its own counts as one failed test
#   tally_add <what> <passed> <failed> [<skipped>]
#                                       counts tests of the current stage
#   tally_ctest <ctest arguments>       runs ctest, shows its output and counts its tests
#   tally_gtest <test program> [<arguments>]
#                                       runs a GoogleTest program and counts its tests
#   tally_gtest_shards <jobs> <test program> [<arguments>]
#                                       the same, its tests shared out among processes,
#                                       <jobs> of them at a time
#   tally_step <what> <command>         one check: counts 1 passed or 1 failed, returns its code
#   tally_logged <command>              runs a command, its output shown and kept in $tally_log,
#                                       for a stage that counts from its own output
#
# The tally file holds one line per stage start ("stage<TAB>name<TAB>epoch seconds") and one per
# count ("count<TAB>stage<TAB>what<TAB>passed<TAB>failed<TAB>skipped").

tally_begin() {
    if [ -n "${TAVIK_TALLY:-}" ] && [ -f "$TAVIK_TALLY" ]; then
        return 0
    fi
    mkdir -p "$1"
    export TAVIK_TALLY="$1/test-tally.txt"
    export TAVIK_TALLY_STAGE=""
    : > "$TAVIK_TALLY"
    trap 'tally_finish $?' EXIT
}

tally_stage() {
    [ -n "${TAVIK_TALLY:-}" ] || return 0
    export TAVIK_TALLY_STAGE="$1"
    printf 'stage\t%s\t%s\n' "$1" "$(date +%s)" >> "$TAVIK_TALLY"
    echo "== $1"
}

tally_add() {
    [ -n "${TAVIK_TALLY:-}" ] || return 0
    printf 'count\t%s\t%s\t%d\t%d\t%d\n' "${TAVIK_TALLY_STAGE:-}" "$1" "$2" "$3" "${4:-0}" >> "$TAVIK_TALLY"
}

tally_step() {
    local what="$1"
    shift
    if "$@"; then
        tally_add "$what" 1 0
    else
        local status=$?
        tally_add "$what" 0 1
        return "$status"
    fi
}

# tally_logged <command>: runs it with its output shown and kept in the file $tally_log, for a
# caller that counts from it (and removes the file); returns the command's exit code.
tally_logged() {
    tally_log="$(mktemp)"
    local status=0
    "$@" 2>&1 | tee "$tally_log" || status=$?
    return "$status"
}

# Counts from CTest's closing lines: "N% tests passed, F tests failed out of T" and the
# "(Skipped)" entries of "The following tests did not run:" (CTest counts those as passed).
tally_ctest() {
    local status=0
    tally_logged ctest "$@" || status=$?
    local log="$tally_log" total failed skipped
    total="$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2/p' "$log" | tail -n 1)"
    failed="$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
    skipped="$(grep -c '(Skipped)$' "$log" || true)"
    rm -f "$log"
    if [ -n "$total" ]; then
        tally_add ctest "$((total - failed - skipped))" "$failed" "$skipped"
    fi
    return "$status"
}

# Counts from GoogleTest's closing lines "[==========] N tests from M test suites ran.",
# "[  PASSED  ] N tests." and "[  SKIPPED ] N tests" (--gtest_brief leaves out the count of
# failed tests: they are the rest). A program that dies before them (a sanitizer stops at its
# first report) has counted nothing and fails its stage.
tally_gtest() {
    local status=0
    tally_logged "$@" || status=$?
    tally_gtest_log "$(basename "$1")" "$tally_log" || true
    rm -f "$tally_log"
    return "$status"
}

# tally_gtest_log <what> <log>: counts a GoogleTest program's output; false when it holds no
# closing lines.
tally_gtest_log() {
    local ran passed skipped
    ran="$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$2" | tail -n 1)"
    passed="$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$2" | tail -n 1)"
    skipped="$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}[.,].*/\1/p' "$2" | tail -n 1)"
    [ -n "$ran" ] || return 1
    tally_add "$1" "${passed:-0}" "$((ran - ${passed:-0} - ${skipped:-0}))" "${skipped:-0}"
}

# tally_gtest_shards <jobs> <program> [<arguments>]: the program's tests (as --gtest_list_tests
# names them under the arguments' filter) are dealt out in turn to four shards a job, each run
# with its own --gtest_filter (not GoogleTest's sharding, whose variables would reach the
# programs a test starts of itself), at most <jobs> at once, the next starting as one ends, so
# that the long tests even out. Each shard's output is kept apart and shown in turn once all have
# ended; a shard that dies before its closing lines (a sanitizer's first report) counts one failure.
tally_gtest_shards() {
    local jobs="$1" status=0 shard shards i
    shift
    [ "$jobs" -ge 1 ] || jobs=1
    local names=() filters=() logs=() pids=()
    local -A codes=()
    mapfile -t names < <("$@" --gtest_list_tests | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')
    [ "${#names[@]}" -gt 0 ] || { tally_add "$(basename "$1") lists no tests" 0 1; return 1; }
    shards=$((4 * jobs))
    [ "$shards" -le "${#names[@]}" ] || shards="${#names[@]}"
    for ((i = 0; i < ${#names[@]}; i++)); do
        filters[i % shards]="${filters[i % shards]:+${filters[i % shards]}:}${names[i]}"
    done
    local running=0 done_pid code
    for ((shard = 0; shard < shards; shard++)); do
        if [ "$running" -ge "$jobs" ]; then
            code=0
            wait -n -p done_pid || code=$?
            codes[$done_pid]="$code"
            running=$((running - 1))
        fi
        logs+=("$(mktemp)")
        "$@" --gtest_filter="${filters[shard]}" > "${logs[shard]}" 2>&1 &
        pids+=("$!")
        running=$((running + 1))
    done
    for ((shard = 0; shard < shards; shard++)); do
        local what pid="${pids[shard]}"
        if [ -z "${codes[$pid]:-}" ]; then
            code=0
            wait "$pid" || code=$?
            codes[$pid]="$code"
        fi
        code="${codes[$pid]}"
        what="$(basename "$1") shard $((shard + 1))/$shards"
        echo "-- $what (exit code $code)"
        cat "${logs[shard]}"
        tally_gtest_log "$what" "${logs[shard]}" || [ "$code" -eq 0 ] || tally_add "$what" 0 1
        [ "$code" -eq 0 ] || status="$code"
        rm -f "${logs[shard]}"
    done
    return "$status"
}

tally_finish() {
    local status="$1"
    trap - EXIT
    [ -n "${TAVIK_TALLY:-}" ] && [ -f "$TAVIK_TALLY" ] || exit "$status"
    # The stage that stopped the run is the newest, whichever script began it: when it counted
    # no failure itself (a build that broke, a program that crashed), it is one failed test.
    local last
    last="$(awk -F '\t' '$1 == "stage" { s = $2 } END { print s }' "$TAVIK_TALLY")"
    if [ "$status" -ne 0 ] && [ -n "$last" ]; then
        local counted
        counted="$(awk -F '\t' -v s="$last" '$1 == "count" && $2 == s { n += $5 } END { print n + 0 }' "$TAVIK_TALLY")"
        [ "$counted" -gt 0 ] || TAVIK_TALLY_STAGE="$last" tally_add "the stage stopped the run" 0 1
    fi
    echo
    echo "== Summary (exit code $status)"
    awk -F '\t' -v now="$(date +%s)" '
        $1 == "stage" { if (n) end[n] = $3; n++; name[n] = $2; start[n] = $3 }
        $1 == "count" { for (i = n; i > 0 && name[i] != $2; i--) ; if (i == 0) i = n
                        p[i] += $4; f[i] += $5; s[i] += $6; P += $4; F += $5; S += $6 }
        END {
            if (n) end[n] = now
            for (i = 1; i <= n; i++)
                printf "%-34s %5d s   %5d passed, %d failed, %d skipped\n", name[i], end[i] - start[i], p[i], f[i], s[i]
            if (n) printf "%-34s %5d s\n", "all stages", now - start[1]
            printf "%d passed, %d failed, %d skipped\n", P, F, S
        }' "$TAVIK_TALLY"
    # A failure counted by a stage that went on fails the run too.
    if [ "$status" -eq 0 ] && awk -F '\t' '$1 == "count" && $5 > 0 { bad = 1 } END { exit !bad }' "$TAVIK_TALLY"; then
        status=1
    fi
    exit "$status"
}
