#!/usr/bin/env bash
# Builds the station and runs its main job: sixteen simulated drives in a station folder copied
# from examples/ (so the sample's serial number and logs stay untouched), Start pressed once.
# Extra arguments go to 'nalor-cli run', e.g. --json or --sim-latency-us 250.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALOR_BUILD_TESTS=OFF -DNALOR_BUILD_BENCH=OFF
station=build/station
rm -rf "$station"
cp -r examples "$station"
exec build/run/nalor-cli run --station "$station" --sim 16 --start --once "$@"
