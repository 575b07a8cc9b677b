#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang into build/fuzz, replays each over
# its seed corpus fuzz/corpus/<name>/ and then fuzzes it for a bounded time. Fails on a crash.
# New inputs go to build/fuzz/corpus-work/<name>, crash reproducers to build/fuzz/artifacts/<name>.
# Installs clang and its runtimes with apt-get when missing (scripts/deps.sh) and fails when the
# targets cannot be built or run: it never skips, so CI (CI=true) cannot pass without fuzzing.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 20, or NALOR_FUZZ_SECONDS)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${NALOR_FUZZ_SECONDS:-20}}
scripts/deps.sh || { echo "fuzz: FAILED: clang and libclang-rt-14-dev cannot be installed (apt-get as root)" >&2; exit 1; }

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNALOR_BUILD_FUZZ=ON -DNALOR_BUILD_TESTS=OFF -DNALOR_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target fuzz_all -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run() {  # run LOG COMMAND...: keeps the output in LOG, shows its end when the command fails
    local log=$1; shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "fuzz: $(basename "$1") failed, see $log" >&2
        exit 1
    fi
}

for source in fuzz/*_fuzz.cpp; do
    target=$(basename "$source" .cpp)
    name=${target%_fuzz}
    seeds=fuzz/corpus/$name
    work=build/fuzz/corpus-work/$name
    artifacts=build/fuzz/artifacts/$name
    rm -rf "$artifacts"
    mkdir -p "$work" "$artifacts" "$seeds"
    if compgen -G "$seeds/*" >/dev/null; then
        echo "== $target: replaying $(ls "$seeds" | wc -l) seeds"
        run "build/fuzz/$name-replay.log" "build/fuzz/fuzz/$target" -artifact_prefix="$artifacts/" "$seeds"/*
    fi
    echo "== $target: fuzzing for ${seconds}s"
    run "build/fuzz/$name.log" "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$artifacts/" -print_final_stats=1 "$work" "$seeds"
    grep -E "^stat::(number_of_executed_units|new_units_added)" "build/fuzz/$name.log" || true
done
