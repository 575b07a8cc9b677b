#!/usr/bin/env bash
# Builds and runs every test: a normal build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, a ThreadSanitizer build, the fuzz targets for a short time, and the station on simulated
# drives inside a QEMU virtual machine (skipped with a line when its packages cannot be had; with
# CI=true the fuzz targets and the virtual machine must run, and failing to is a failure).
# --quick: only the normal build and its tests, for the edit-and-test loop. --help: usage.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'EOF'
Usage: bash scripts/test.sh [--quick | --help]
  (none)    every test: the normal build, the address/undefined-behaviour and thread sanitizer
            builds, the fuzz targets and the virtual machine test (what CI runs, with CI=true)
  --quick   the normal build (build/release) and its tests only: no sanitizer builds, no
            fuzzing, no virtual machine
  --help    this text
Environment: NALOR_TEST_TIMEOUT (seconds one test may take, default 300), CI=true (the fuzz
targets and the virtual machine test fail instead of being skipped when they cannot run).
EOF
}
quick=0
for arg in "$@"; do
    case $arg in
        --quick) quick=1 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "test.sh: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
    esac
done
case ${CI:-} in true | 1) ci=1 ;; *) ci=0 ;; esac

scripts/deps.sh
werror=-DNALOR_WERROR=ON
jobs=$(nproc)
# A test that hangs fails after this long instead of holding the run. The slowest tests (the
# run command's signal and handler cases) take under 3 s in the normal build; the sanitizer
# builds are several times slower, still far from this.
timeout=${NALOR_TEST_TIMEOUT:-300}
passed=0
# Runs one build's tests and adds up how many passed (a failure ends the script).
run_tests() {
    local log
    log=$(mktemp)
    ctest --test-dir "$1" -j "$jobs" --timeout "$timeout" --no-tests=error --output-on-failure | tee "$log"
    local n
    n=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
    rm -f "$log"
    passed=$((passed + ${n:-0}))
}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== the virtual machine's /init refuses to run on a host"
bash tests/vm/guard-test.sh

echo "== normal build"
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo $werror
run_tests build/release

if [ "$quick" -eq 0 ]; then
    echo "== address and undefined-behaviour sanitizers"
    scripts/build.sh asan -DCMAKE_BUILD_TYPE=Debug -DNALOR_SANITIZE=address,undefined -DNALOR_BUILD_BENCH=OFF $werror
    run_tests build/asan

    echo "== thread sanitizer"
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    scripts/build.sh tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALOR_SANITIZE=thread -DNALOR_BUILD_BENCH=OFF $werror
    run_tests build/tsan

    if [ "$ci" -eq 1 ] || [ -x scripts/fuzz.sh ]; then
        echo "== fuzz targets"
        bash scripts/fuzz.sh
    fi

    echo "== the station in a virtual machine (real USB, SCSI and sg drivers)"
    bash tests/vm/run.sh
fi

echo "test.sh: $passed passed, 0 failed"
