#!/usr/bin/env bash
# Builds and runs every test: a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, a ThreadSanitizer build, and the fuzz targets for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
werror=-DNALOR_WERROR=ON
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== normal build"
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo $werror
ctest --test-dir build/release -j "$jobs" --output-on-failure

echo "== address and undefined-behaviour sanitizers"
scripts/build.sh asan -DCMAKE_BUILD_TYPE=Debug -DNALOR_SANITIZE=address,undefined -DNALOR_BUILD_BENCH=OFF $werror
ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== thread sanitizer"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
scripts/build.sh tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALOR_SANITIZE=thread -DNALOR_BUILD_BENCH=OFF $werror
ctest --test-dir build/tsan -j "$jobs" --output-on-failure

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzz targets"
    scripts/fuzz.sh
fi
