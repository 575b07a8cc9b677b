#!/usr/bin/env bash
# Builds and runs every test: a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, a ThreadSanitizer build, the fuzz targets for a short time, and the station on simulated
# drives inside a QEMU virtual machine (skipped with a line when its packages cannot be had).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
werror=-DNALOR_WERROR=ON
jobs=$(nproc)
passed=0
# Runs one build's tests and adds up how many passed (a failure ends the script).
run_tests() {
    local log
    log=$(mktemp)
    ctest --test-dir "$1" -j "$jobs" --output-on-failure | tee "$log"
    local n
    n=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
    rm -f "$log"
    passed=$((passed + ${n:-0}))
}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== normal build"
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo $werror
run_tests build/release

echo "== address and undefined-behaviour sanitizers"
scripts/build.sh asan -DCMAKE_BUILD_TYPE=Debug -DNALOR_SANITIZE=address,undefined -DNALOR_BUILD_BENCH=OFF $werror
run_tests build/asan

echo "== thread sanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
scripts/build.sh tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALOR_SANITIZE=thread -DNALOR_BUILD_BENCH=OFF $werror
run_tests build/tsan

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzz targets"
    scripts/fuzz.sh
fi

echo "== the station in a virtual machine (real USB, SCSI and sg drivers)"
bash tests/vm/run.sh

echo "test.sh: $passed passed, 0 failed"
