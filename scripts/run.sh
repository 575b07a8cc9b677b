#!/usr/bin/env bash
# Builds the station and runs its main job on a simulated drive.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh release -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/release/nalor-cli fwinfo --sim rom-a "$@"
