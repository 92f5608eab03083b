#!/usr/bin/env bash
# Sanitizer runs, each in its own clang build folder (JUCE is compiled again for each):
#   address: the unit tests (the DSP ones on both the AVX2 and the SSE2 kernels) and the host tests
#            (which load the ASan-built VST3 and LV2 bundles) under AddressSanitizer +
#            UndefinedBehaviorSanitizer; the fuzzers are built here too.
#   thread:  the concurrency stress tests under ThreadSanitizer.
# Usage: scripts/sanitizers.sh [address|thread|all]   (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
jobs=${QUARRICK_JOBS:-$(nproc 2>/dev/null || echo 2)}
root=$PWD

# -O1 with line tables: readable reports; at -O0 the unit tests run over ten times slower.
configure() {
    local dir=$1; shift
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS_RELEASE=-O1 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -gline-tables-only -DNDEBUG" "$@" >/dev/null
}

timed() {
    local what=$1; shift
    local start=$(date +%s)
    "$@"
    echo "sanitizers: $what took $(( $(date +%s) - start )) s"
}

# Runs a gtest binary as up to six processes at once, each with its share of the tests, so the slow
# instrumented tests use every core; a failing share's output is shown.
sharded() {
    local what=$1; shift
    local start=$(date +%s) shards=$(( jobs < 6 ? jobs : 6 )) logs="$root/build-asan/test-output/shards"
    local pids=() status=0 i
    mkdir -p "$logs"
    for (( i = 0; i < shards; i++ )); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" > "$logs/$i.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        if ! wait "${pids[$i]}"; then
            status=1
            echo "sanitizers: $what, shard $(( i + 1 )) of $shards failed:"
            cat "$logs/$i.log"
        fi
    done
    echo "sanitizers: $what took $(( $(date +%s) - start )) s in $shards shards"
    return $status
}

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp"

if [ "$mode" = address ] || [ "$mode" = all ]; then
    configure build-asan -DQUARRICK_SANITIZE=address -DQUARRICK_BUILD_FUZZERS=ON
    timed "ASan+UBSan build" cmake --build build-asan --parallel "$jobs" \
        --target quarrick_dsp_tests quarrick_processor_tests quarrick_tests quarrick_realtime_tests quarrick_host_tests quarrick_fuzzers
    mkdir -p build-asan/test-output/host-home
    sharded "ASan+UBSan engine tests" build-asan/tests/quarrick_dsp_tests --gtest_brief=1
    # The other unit tests (the stress test among them) run as in a headless host: no DISPLAY while an
    # X server of their own holds :0 and stops (tests/no-display.sh).
    sharded "ASan+UBSan processor tests" tests/no-display.sh build-asan/tests/quarrick_processor_tests --gtest_brief=1
    sharded "ASan+UBSan editor and ui tests" tests/no-display.sh build-asan/tests/quarrick_tests --gtest_brief=1
    # The tests above run the AVX2 kernels where the CPU has them; these the SSE2 ones.
    sharded "ASan+UBSan SSE2 kernels" env QUARRICK_NO_AVX2=1 build-asan/tests/quarrick_dsp_tests --gtest_brief=1 \
        --gtest_filter='Reference*:Rates/Reference*:FdnReverb*:DriveStage*:TapeDelay*:HalfBand*:SpaceEngine*:FastMath*'
    # The preset dialogs need an X server of their own.
    if command -v Xvfb >/dev/null; then
        timed "ASan+UBSan preset dialogs" tests/editor/under_xvfb.sh build-asan/tests/quarrick_tests \
            --gtest_brief=1 --gtest_filter='PresetDialogs.*'
    fi
    timed "ASan+UBSan allocation tests" build-asan/tests/realtime/quarrick_realtime_tests --gtest_brief=1
    sharded "ASan+UBSan host tests" env HOME="$root/build-asan/test-output/host-home" \
        tests/no-display.sh build-asan/tests/host/quarrick_host_tests_artefacts/Release/quarrick_host_tests --gtest_brief=1
    # The VST3 editor in a host's window needs an X server too.
    if command -v Xvfb >/dev/null; then
        timed "ASan+UBSan VST3 editor" env HOME="$root/build-asan/test-output/host-home" tests/editor/under_xvfb.sh \
            build-asan/tests/host/quarrick_host_tests_artefacts/Release/quarrick_host_tests --gtest_brief=1 --gtest_filter='Vst3Editor.*'
    fi
    # And with a display that stops while the editor is open (where namespaces can be made: root).
    if unshare --mount --net true 2>/dev/null; then
        timed "ASan+UBSan display loss" env HOME="$root/build-asan/test-output/host-home" QUARRICK_DISPLAY_STOPS=1 \
            QUARRICK_NO_DISPLAY_STOP_AFTER=1.5 tests/no-display.sh --given \
            build-asan/tests/host/quarrick_host_tests_artefacts/Release/quarrick_host_tests --gtest_brief=1 \
            --gtest_filter='DisplayLoss.*'
    fi
fi

if [ "$mode" = thread ] || [ "$mode" = all ]; then
    # Only the stress test is built here; -O0 compiles JUCE fastest and the test runs for a set time.
    CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_C_FLAGS_RELEASE=-O0 -gline-tables-only -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -gline-tables-only -DNDEBUG" \
        -DQUARRICK_SANITIZE=thread -DQUARRICK_BUILD_TOOLS=OFF >/dev/null
    timed "TSan build" cmake --build build-tsan --parallel "$jobs" --target quarrick_stress
    timed "TSan concurrency stress" env QUARRICK_STRESS_SECONDS="${QUARRICK_STRESS_SECONDS:-5}" \
        tests/no-display.sh build-tsan/tests/processor/quarrick_stress
fi
