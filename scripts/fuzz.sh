#!/usr/bin/env bash
# Runs the libFuzzer targets (host state, the built VST3's state entry points, preset files, typed
# parameter text, the state reader) for a bounded time each, in parallel, from the seeds in
# tests/fuzz/corpus. Builds them first (clang, ASan+UBSan, in build-asan, shared with
# scripts/sanitizers.sh).
# Usage: scripts/fuzz.sh [seconds per target, default 60]
# Longer runs: scripts/fuzz.sh 3600 — new inputs that grow coverage are kept in
# build-asan/fuzz-corpus/<target>/, crashes as build-asan/fuzz-findings/<target>/crash-*.
# QUARRICK_FUZZ_FORKS=N runs N fuzzing processes per target (libFuzzer's -fork).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${QUARRICK_JOBS:-$(nproc 2>/dev/null || echo 2)}
root=$PWD

if [ ! -f build-asan/CMakeCache.txt ]; then
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS_RELEASE=-O1 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only -DNDEBUG" \
        -DQUARRICK_SANITIZE=address -DQUARRICK_BUILD_FUZZERS=ON >/dev/null
fi
cmake --build build-asan --parallel "$jobs" --target quarrick_fuzzers

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"

# QUARRICK_FUZZ_SEED fixes libFuzzer's random seed, so that a CI run repeats a sequence known to pass.
seedOption=""
[ -n "${QUARRICK_FUZZ_SEED:-}" ] && seedOption="-seed=$QUARRICK_FUZZ_SEED"
forkOption=""
[ "${QUARRICK_FUZZ_FORKS:-1}" -gt 1 ] && forkOption="-fork=$QUARRICK_FUZZ_FORKS"

run() {
    local target=$1 seeds=$2 maxLength=$3
    local corpus=build-asan/fuzz-corpus/$target findings=build-asan/fuzz-findings/$target
    mkdir -p "$corpus" "$findings"
    build-asan/tests/fuzz/$target "$corpus" "tests/fuzz/corpus/$seeds" \
        -max_total_time="$seconds" -max_len="$maxLength" -timeout=10 -rss_limit_mb=4096 $seedOption $forkOption \
        -artifact_prefix="$findings/" -print_final_stats=1 >"build-asan/fuzz-$target.log" 2>&1
}

status=0
pids=()
# 1 MB for states and presets: deep nesting and huge attributes need the room.
run StateFuzzer state 1048576 & pids+=($!)
run Vst3StateFuzzer vst3-state 1048576 & pids+=($!)
run PresetFuzzer preset 1048576 & pids+=($!)
run ParameterTextFuzzer text 256 & pids+=($!)
run StateCodecFuzzer codec 1048576 & pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in StateFuzzer Vst3StateFuzzer PresetFuzzer ParameterTextFuzzer StateCodecFuzzer; do
    log=build-asan/fuzz-$target.log
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    echo "fuzz: $target ran $runs inputs in ${seconds} s (${coverage:-no coverage line})"
    if grep -q -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|FUZZ CHECK FAILED' "$log"; then
        echo "fuzz: $target found a problem:"; tail -n 40 "$log"; status=1
    fi
done
exit $status
