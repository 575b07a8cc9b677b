#!/usr/bin/env bash
# nalor-cli run at a terminal, in a 120x40 tmux pane: with ASK_SERIAL set the operator types a
# serial number and Enter at the prompt, and the drive is formatted with it; the live lines use
# the pane's width.
#   terminal-test.sh <nalor-cli> <examples folder>
set -u
CLI=$1
EXAMPLES=$2

skip() { echo "skipped: $*"; exit 0; }
fail() {
    echo "FAILED: $*"
    [ -n "${PANE:-}" ] && printf '%s\n' "--- pane ---" "$PANE"
    [ -f "$DIR/err" ] && { echo "--- stderr ---"; cat "$DIR/err"; }
    [ -f "$DIR/out.json" ] && { echo "--- stdout ---"; cat "$DIR/out.json"; }
    exit 1
}

if ! command -v tmux >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q tmux >/dev/null 2>&1 ||
            { apt-get update -q >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q tmux >/dev/null 2>&1; }
    fi
    command -v tmux >/dev/null 2>&1 || skip "tmux is not installed and cannot be installed here"
fi
[ -x "$CLI" ] || { echo "FAILED: no program $CLI"; exit 1; }

DIR=$(mktemp -d "${TMPDIR:-/tmp}/nalor-terminal.XXXXXX")
SOCKET="nalor-terminal-$$"
cleanup() {
    tmux -L "$SOCKET" kill-server >/dev/null 2>&1
    rm -rf "$DIR"
}
trap cleanup EXIT

cp -r "$EXAMPLES" "$DIR/station"
CFG="$DIR/station/ConfigFile/QZ7150_Normal.cfg"
sed -i 's/^ASK_SERIAL=.*/ASK_SERIAL=0x1/' "$CFG"
grep -q '^ASK_SERIAL=0x1' "$CFG" || fail "ASK_SERIAL cannot be set in $CFG"

SERIAL=TMUX-0042_a.7
# stdout (the JSON) goes to a file, stderr (the live lines and the prompt) to the pane; the
# pane stays after the program ends so that its last screen can be read.
tmux -L "$SOCKET" -f /dev/null new-session -d -x 120 -y 40 -s run \
    "TERM=xterm-256color '$CLI' run --station '$DIR/station' --sim 1 --once --start --json >'$DIR/out.json'; echo \$? >'$DIR/rc'; sleep 60" ||
    skip "tmux cannot start a session here"

PANE=
pane() { PANE=$(tmux -L "$SOCKET" capture-pane -p -t run 2>/dev/null); }
wait_for() {  # wait_for <seconds> <command...>
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}
prompt_open() { pane; grep -q 'Serial Number for Port 1: *$' <<<"$PANE"; }
wait_for 10 prompt_open || fail "no serial prompt in the pane"
grep -q '\[Input Serial Number for Port 1\] Please input Serial Number for Port 1' <<<"$PANE" ||
    fail "the prompt does not show its caption and text"

# A refused entry shows the check's message and asks again; the typed text stays on the prompt
# line while the live lines wait.
tmux -L "$SOCKET" send-keys -t run -l 'AB 12'
tmux -L "$SOCKET" send-keys -t run Enter
refused() { pane; grep -q "Illgal Serial Number character = ' '" <<<"$PANE" && grep -q 'Serial Number for Port 1: *$' <<<"$PANE"; }
wait_for 5 refused || fail "a serial with a space is not refused with its message"

tmux -L "$SOCKET" send-keys -t run -l "$SERIAL"
typed() { pane; grep -q "Serial Number for Port 1: $SERIAL\$" <<<"$PANE"; }
wait_for 5 typed || fail "the typed serial is not shown on the prompt line"
tmux -L "$SOCKET" send-keys -t run Enter

wait_for 15 test -s "$DIR/rc" || fail "run did not end"
pane
[ "$(cat "$DIR/rc")" = 0 ] || fail "run ended with exit code $(cat "$DIR/rc")"
grep -q "\"serial\":\"$SERIAL\"" "$DIR/out.json" || fail "the JSON result does not name $SERIAL"
LOG=$(grep -o '"logFile":"[^"]*"' "$DIR/out.json" | head -n 1 | sed 's/^"logFile":"//; s/"$//')
[ -f "$LOG" ] || fail "no run log ($LOG)"
tail -c 200 "$LOG" | tr -d '\r' | tail -n 1 | grep -qx "Serial Number: $SERIAL" ||
    fail "the run log does not end with the serial line: $(tail -c 200 "$LOG")"

# The live lines fill the 120-column pane: the passed port's line is longer than 80 columns
# and not longer than the pane.
WIDE=$(grep -E '^Port  1  PORT_PASS' <<<"$PANE" | awk '{ print length($0) }' | sort -n | tail -n 1)
[ -n "$WIDE" ] || fail "no live line of port 1 in the pane"
[ "$WIDE" -gt 80 ] && [ "$WIDE" -lt 120 ] || fail "the live line is $WIDE columns wide in a 120-column pane"
grep -qE '^Port +State +Done +Time +Stage' <<<"$PANE" || fail "no header row over the live lines"
echo "terminal test passed: $SERIAL typed at the prompt, live lines $WIDE columns wide"
