#!/usr/bin/env bash
# The station on a real Linux USB stack: simulated drives served over NBD to a QEMU virtual
# machine whose kernel sees them as USB mass-storage disks behind a hub; the station inside runs
# through SG_IO, sysfs and hot-unplug as on a production PC. One session per ROM (a station
# serves drives of one ROM per session).
#
# Needs Debian's qemu-system-x86, nbdkit, nbdkit-plugin-dev, busybox-static, cpio and python3,
# installed with apt-get when missing (as root). Without them it prints one "skipped" line and
# succeeds, so a machine that cannot have them still runs the other tests; with CI=true (or 1) it
# fails instead, so CI cannot pass without running it.
# Environment: NALOR_VM_DRIVES (1-16, default 4), NALOR_VM_TIMEOUT (seconds per session, default
# 480), NALOR_VM_PROFILES (default "rom-a rom-b": one session each).
set -euo pipefail
cd "$(dirname "$0")/../.."

drives=${NALOR_VM_DRIVES:-4}
timeout=${NALOR_VM_TIMEOUT:-480}
profiles=${NALOR_VM_PROFILES:-rom-a rom-b}
unplug_port=2
[ "$drives" -ge 2 ] || unplug_port=1

packages=(qemu-system-x86 nbdkit nbdkit-plugin-dev busybox-static cpio python3)
commands=(qemu-system-x86_64 nbdkit busybox cpio python3 apt-get dpkg-deb)
lacking=""
# True when everything is there; otherwise lacking names the first thing missing.
have_all() {
    local c
    for c in "${commands[@]}"; do
        command -v "$c" >/dev/null || { lacking="the command $c"; return 1; }
    done
    [ -f /usr/include/nbdkit-plugin.h ] || { lacking="/usr/include/nbdkit-plugin.h"; return 1; }
    [ -x /bin/busybox ] || { lacking="/bin/busybox"; return 1; }
    # grep reads the whole list (no -q), so busybox never writes into a closed pipe under pipefail.
    /bin/busybox --list | grep -x insmod >/dev/null || { lacking="insmod in /bin/busybox"; return 1; }
}
case ${CI:-} in true | 1) ci=1 ;; *) ci=0 ;; esac
# skip REASON: a skipped line, or under CI a failure.
skip() {
    if [ "$ci" -eq 1 ]; then
        echo "vm test: FAILED: cannot run under CI: $1"
        exit 1
    fi
    echo "vm test: skipped: $1"
    exit 0
}
if ! have_all; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        install_log=build/vm-test/apt-get.log
        mkdir -p build/vm-test
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${packages[@]}"; } >"$install_log" 2>&1 || { [ "$ci" -eq 0 ] || tail -n 20 "$install_log"; }
    fi
    hash -r
    have_all || skip "needs ${packages[*]} (apt-get install as root); $lacking is missing"
fi

start=$(date +%s)
failed=0
for profile in $profiles; do
    work=build/vm-test/$profile
    mkdir -p "$work"
    # The harness puts drive N on port N of the first hub (on root port 1 of bus 1) for N <= 8.
    unplug_id=drv$((unplug_port - 1))
    set +e
    bash tests/vm/prepare.sh "$drives" "$unplug_port" "$unplug_id" "1-1.$unplug_port" >"$work/boot.txt"
    prepared=$?
    set -e
    if [ "$prepared" -eq 3 ]; then
        skip "the kernel package (linux-image-amd64's) cannot be downloaded with apt-get"
    fi
    [ "$prepared" -eq 0 ] || { echo "vm test: FAILED: preparing the virtual machine failed"; exit 1; }
    mapfile -t boot <"$work/boot.txt"
    echo "vm test: $profile, $drives drives, kernel $(basename "${boot[0]}")"
    # Only the failed checks and the summary are shown; the transcript keeps everything.
    set +e
    python3 -B tests/vm/vm_harness.py --kernel "${boot[0]}" --initrd "${boot[1]}" --plugin build/vm/nbdkit-simdrive-plugin.so \
        --work "$work" --drives "$drives" --profiles "$profile" --unplug "$unplug_port" --timeout "$timeout" |
        grep --line-buffered -v '^vm: PASS '
    [ "${PIPESTATUS[0]}" -eq 0 ] || failed=1
    set -e
    # The harness stops what it started; anything still holding the session's sockets is a fault.
    if left=$(pgrep -f -- "$PWD/$work/"); then
        echo "vm test: processes left running after the $profile session: $(echo $left)"
        kill -9 $left 2>/dev/null || true
        failed=1
    fi
done
echo "vm test: $( [ $failed -eq 0 ] && echo passed || echo FAILED ) in $(( $(date +%s) - start )) s"
exit $failed
