#!/usr/bin/env bash
# The real window under Xvfb: nalor starts on 4 simulated drives in a copy of the sample station
# folder, a space key pressed with xdotool starts the run, the run's logs and its summary appear,
# and the window saves its picture in the build folder; then, on a second start, the settings
# dialog is opened from the keyboard, saves its picture there too and is left without saving.
#
# Usage: tests/gui/xvfb-test.sh NALOR_BINARY BUILD_DIR
# Needs xvfb and xdotool (installed with apt-get when missing, as root). Without them it prints
# one "skipped" line and succeeds; with CI=true (or 1) it fails instead.
set -uo pipefail
nalor=${1:?usage: xvfb-test.sh NALOR_BINARY BUILD_DIR}
build=${2:?usage: xvfb-test.sh NALOR_BINARY BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
out="$build/gui-xvfb"

case ${CI:-} in true | 1) ci=1 ;; *) ci=0 ;; esac
skip() {
    if [ "$ci" -eq 1 ]; then
        echo "gui xvfb test: FAILED: cannot run under CI: $1"
        exit 1
    fi
    echo "gui xvfb test: skipped: $1"
    exit 0
}
fail() {
    echo "gui xvfb test: FAILED: $1"
    [ -f "$out/nalor.err" ] && sed 's/^/  nalor: /' "$out/nalor.err" | tail -20
    exit 1
}

have_all() { command -v Xvfb >/dev/null && command -v xdotool >/dev/null; }
if ! have_all && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    mkdir -p "$out"
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        xvfb xdotool; } >"$out/apt-get.log" 2>&1
    hash -r
fi
have_all || skip "needs xvfb and xdotool (apt-get install as root)"
[ -x "$nalor" ] || fail "no program at $nalor"

rm -rf "$out/station"
mkdir -p "$out/station"
for item in AP_Setting.ini AP_ErrorCodeList.txt ConfigFile LLF Param; do
    cp -r "$source_dir/examples/$item" "$out/station/"
done
shot="$out/nalor-window.png"
rm -f "$shot"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
}
trap cleanup EXIT

# Xvfb picks a free display and tells it on a pipe.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1400x900x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 20 -u "$fd" display || skip "Xvfb did not start (see $out/xvfb.log)"
export DISPLAY=":$display"
unset QT_QPA_PLATFORM
# In a sanitizer build: the system libraries' own leaks are not the station's.
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

"$nalor" --station "$out/station" --sim 4 --once --screenshot "$shot" --results window.sqlite \
    >"$out/nalor.out" 2>"$out/nalor.err" &
nalor_pid=$!
pids+=("$nalor_pid")

window=$(timeout 30 xdotool search --sync --name "QZ7150 QRT" | head -1)
[ -n "$window" ] || fail "no window titled 'QZ7150 QRT' appeared"
title=$(xdotool getwindowname "$window")
[ "$title" = "QZ7150 QRT - Date: 2012/11/30 (v4628)" ] || fail "window title '$title'"

# The drives are found by the first scan passes (1.5 s apart); then the operator presses space.
sleep 4
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers space

# --once: the window closes by itself when the four runs have ended.
for _ in $(seq 1 240); do
    kill -0 "$nalor_pid" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$nalor_pid" 2>/dev/null && fail "the window did not close after the run (was Start pressed?)"
wait "$nalor_pid"
rc=$?
[ "$rc" -eq 0 ] || fail "nalor ended with $rc"

logs=$(find "$out/station" -path '*/PORT*/QZ7150_*.log' | wc -l)
[ "$logs" -eq 4 ] || fail "$logs run logs instead of 4"
grep -q "^Pass: 4 Fail: 0 Yield: 100.00 % Count: 4" "$out/nalor.out" || fail "no summary line 'Pass: 4 ...' in $out/nalor.out"
[ -s "$shot" ] || fail "no screenshot at $shot"
[ -s "$out/station/window.sqlite" ] || fail "no results database at $out/station/window.sqlite (--results)"

# The settings dialog on a second start: opened from the keyboard (Station menu, Alt+S then S),
# its picture saved beside the window's, left with Escape (Abort): the dialog closes, the window
# stays and no configuration file changes.
dialog_shot="$out/nalor-config-setting.png"
rm -f "$dialog_shot" "$out/nalor-config.png"
cfg_sums() { cat "$out"/station/ConfigFile/*.cfg | cksum; }
before=$(cfg_sums)
"$nalor" --station "$out/station" --sim 1 --screenshot "$out/nalor-config.png" >"$out/nalor.out" 2>"$out/nalor.err" &
nalor_pid=$!
pids+=("$nalor_pid")
window=$(timeout 30 xdotool search --sync --name "QZ7150 QRT" | head -1)
[ -n "$window" ] || fail "no window on the second start"
sleep 1
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers alt+s
sleep 0.5
xdotool key --clearmodifiers s
dialog=$(timeout 20 xdotool search --sync --name "^Setting$" | head -1)
[ -n "$dialog" ] || fail "the settings dialog did not open from Station > Setting ..."
for _ in $(seq 1 40); do
    [ -s "$dialog_shot" ] && break
    sleep 0.25
done
[ -s "$dialog_shot" ] || fail "no screenshot of the settings dialog at $dialog_shot"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --clearmodifiers Escape
for _ in $(seq 1 20); do
    [ -z "$(xdotool search --onlyvisible --name '^Setting$' 2>/dev/null)" ] && break
    sleep 0.25
done
[ -z "$(xdotool search --onlyvisible --name '^Setting$' 2>/dev/null)" ] || fail "Escape did not close the settings dialog"
kill -0 "$nalor_pid" 2>/dev/null || fail "the program ended with the settings dialog"
kill "$nalor_pid" 2>/dev/null
wait "$nalor_pid" 2>/dev/null
[ "$(cfg_sums)" = "$before" ] || fail "Abort (No Save) changed a configuration file"
echo "gui xvfb test: passed; screenshots $shot $dialog_shot"
