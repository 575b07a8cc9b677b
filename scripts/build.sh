#!/usr/bin/env bash
# Configures and builds one flavour into build/<name>.
# Usage: scripts/build.sh <name> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1; shift
cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null
cmake --build "build/$name" -j "$(nproc)"
