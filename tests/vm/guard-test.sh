#!/usr/bin/env bash
# Checks that the virtual machine's /init (guest-init.sh) refuses to run anywhere but as process 1
# of the test machine, before it changes anything. The script itself is never run here: only its
# guard block (everything above "# end of the guard"), with the marker's path pointed at a
# temporary file and a line after it that says the guard let it through.
# Usage: tests/vm/guard-test.sh   (from scripts/test.sh; CI=true makes the process-1 cases a must)
set -euo pipefail
cd "$(dirname "$0")/../.."
init=tests/vm/guest-init.sh
failures=0
cases=0
fail() {
    echo "guard test: FAIL: $*" >&2
    failures=$((failures + 1))
}

end=$(grep -n -m1 -x '# end of the guard' "$init" | cut -d: -f1 || true)
[ -n "$end" ] || { echo "guard test: FAILED: $init has no '# end of the guard' line" >&2; exit 1; }
guard=$(head -n "$end" "$init")

# The block is run below, so it must be nothing but the guard: comments, then one "if" of test
# brackets, a message to stderr, an exit and "fi". Anything else stops this test before it runs.
if bad=$(grep -nvE '^ *(#.*)?$|^if \[ [^]`()<>;]* \]( (\|\||&&) \[ [^]`()<>;]* \])*; then$|^ +echo "[^"`$]*" >&2$|^ +exit [0-9]+$|^fi$' <<<"$guard"); then
    echo "guard test: FAILED: lines above the guard's end in $init that are not the guard (not run): $bad" >&2
    exit 1
fi
# The guard looks for the marker that prepare.sh puts into the initramfs.
marker=$(grep -oE -- '-f /etc/[A-Za-z0-9._-]+' <<<"$guard" | head -n1 | cut -c4- || true)
if [ -z "$marker" ]; then
    fail "the guard tests no marker file under /etc"
    marker=/etc/nalor-vm-guest
fi
grep -qF "\"\$root$marker\"" tests/vm/prepare.sh || fail "tests/vm/prepare.sh does not write the guard's marker $marker"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
touch "$tmp/marker"
block=$tmp/guard.sh
{
    printf '%s\n' "${guard//"$marker"/$tmp/marker}"
    echo 'echo "guard passed"; exit 0'
} >"$block"

# How to run a shell as process 1: a new PID namespace, as root or through a user namespace.
pid1=()
if unshare --pid --fork true 2>/dev/null; then
    pid1=(unshare --pid --fork)
elif unshare --user --map-root-user --pid --fork true 2>/dev/null; then
    pid1=(unshare --user --map-root-user --pid --fork)
fi

# check DESCRIPTION EXPECT MARKER COMMAND...: EXPECT is "refuse" (exit 2, one line on stderr,
# nothing after the guard runs) or "pass"; MARKER is "with" or "without" the marker file.
check() {
    local what=$1 expect=$2 with_marker=$3 rc=0
    shift 3
    cases=$((cases + 1))
    if [ "$with_marker" = with ]; then touch "$tmp/marker"; else rm -f "$tmp/marker"; fi
    "$@" "$block" >"$tmp/out" 2>"$tmp/err" </dev/null || rc=$?
    case $expect in
        refuse)
            [ "$rc" -eq 2 ] && [ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] &&
                grep -q 'refusing to run' "$tmp/err" ||
                fail "$what: expected a refusal (exit 2, one line on stderr), got exit $rc, stdout '$(cat "$tmp/out")', stderr '$(cat "$tmp/err")'" ;;
        pass)
            [ "$rc" -eq 0 ] && grep -qx 'guard passed' "$tmp/out" ||
                fail "$what: expected the guard to let it through, got exit $rc, stderr '$(cat "$tmp/err")'" ;;
    esac
}

# On a host, whatever shell starts it and whether or not the marker is there.
check "bash, not process 1, marker present" refuse with bash
check "sh, not process 1, marker present" refuse with sh
check "sh, not process 1, no marker" refuse without sh
# The machine runs it with busybox's shell (run.sh installs busybox-static); sh where there is none.
init_sh=(sh)
if command -v busybox >/dev/null; then
    init_sh=(busybox sh)
    check "busybox sh, not process 1, marker present" refuse with busybox sh
fi
# As process 1 it takes the marker as well.
if ((${#pid1[@]})); then
    check "${init_sh[*]} as process 1, no marker" refuse without "${pid1[@]}" "${init_sh[@]}"
    check "${init_sh[*]} as process 1, marker present" pass with "${pid1[@]}" "${init_sh[@]}"
elif [ "${CI:-}" = true ] || [ "${CI:-}" = 1 ]; then
    fail "unshare cannot start a process 1 here, so the guard's process-1 cases cannot run"
else
    echo "guard test: the process-1 cases need unshare with a new PID namespace (root): not run"
fi

if [ "$failures" -ne 0 ]; then
    echo "guard test: FAILED: $failures failed checks ($cases cases run)" >&2
    exit 1
fi
echo "guard test: guest-init.sh refused or let through as it should in all $cases cases"
