#!/usr/bin/env bash
# Pictures of the SSD Info dialog's four pages under Xvfb: the window's test program runs its
# SsdInfoShots test on the X server (a formatted simulated drive, Flash Info, both analyses, a
# Flash Data page written, read and edited) and saves them in BUILD_DIR/gui-ssdinfo.
#
# Usage: tests/gui/ssdinfo-shots.sh TEST_GUI_BINARY BUILD_DIR
# Needs xvfb (installed with apt-get when missing, as root). Without it it prints one "skipped"
# line and succeeds; with CI=true (or 1) it fails instead.
set -uo pipefail
test_gui=${1:?usage: ssdinfo-shots.sh TEST_GUI_BINARY BUILD_DIR}
build=${2:?usage: ssdinfo-shots.sh TEST_GUI_BINARY BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
out="$build/gui-ssdinfo"

case ${CI:-} in true | 1) ci=1 ;; *) ci=0 ;; esac
skip() {
    if [ "$ci" -eq 1 ]; then
        echo "ssd info pictures: FAILED: cannot run under CI: $1"
        exit 1
    fi
    echo "ssd info pictures: skipped: $1"
    exit 0
}
fail() {
    echo "ssd info pictures: FAILED: $1"
    [ -f "$out/test.out" ] && tail -30 "$out/test.out" | sed 's/^/  test_gui: /'
    exit 1
}

mkdir -p "$out"
if ! command -v Xvfb >/dev/null && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb; } \
        >"$out/apt-get.log" 2>&1
    hash -r
fi
command -v Xvfb >/dev/null || skip "needs xvfb (apt-get install as root)"
[ -x "$test_gui" ] || fail "no program at $test_gui"

pages=(basic erase-count bad-block flash-data)
for p in "${pages[@]}"; do rm -f "$out/ssd-info-$p.png"; done

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1400x900x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 20 -u "$fd" display || skip "Xvfb did not start (see $out/xvfb.log)"
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export NALOR_SSDINFO_SHOTS="$out"
export NALOR_TEST_TMP="$build/tests/tmp"
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

"$test_gui" --gtest_filter='SsdInfoShots.*' >"$out/test.out" 2>&1 || fail "the test program ended with $?"
grep -q "\[  SKIPPED \]" "$out/test.out" && fail "the pictures were skipped"
for p in "${pages[@]}"; do
    [ -s "$out/ssd-info-$p.png" ] || fail "no picture $out/ssd-info-$p.png"
done
echo "ssd info pictures: passed; ${pages[*]/#/$out/ssd-info-} (.png)"
