#!/usr/bin/env bash
# Builds the station's window and starts it on sixteen simulated drives in a station folder
# copied from examples/ (the sample's serial number and logs stay untouched). Press the space
# bar (or Start) to format them; the Simulation menu plugs and pulls drives. Extra arguments go
# to nalor, e.g. --sim-latency-us 250 or --sim-profile 5=rom-a,dram-check=fail.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh gui -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNALOR_BUILD_TESTS=OFF -DNALOR_BUILD_BENCH=OFF
[ -x build/gui/nalor ] || { echo "gui.sh: no build/gui/nalor: Qt 6 (qt6-base-dev) was not found" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "gui.sh: no display (DISPLAY is not set); run it from a desktop session or over ssh -X" >&2
    exit 1
fi
station=build/gui-station
rm -rf "$station"
mkdir -p "$station"
cp -r examples/AP_Setting.ini examples/AP_ErrorCodeList.txt examples/ConfigFile examples/LLF examples/Param "$station"/
exec build/gui/nalor --station "$station" --sim 16 "$@"
