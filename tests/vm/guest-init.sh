#!/bin/busybox sh
# The virtual machine's /init: loads the USB and SCSI drivers, then runs the station's checks on
# the drives the host attached and prints every result between section markers on the console
# for the host to judge. Lines "VMSYNC ..." ask the host to act (unplug or plug a drive); the
# guest then waits until the kernel shows the change.

# Only ever as process 1 of the test machine: on a host this script would replace /etc/passwd
# and /etc/group, mount over /proc and /tmp and power the machine off. prepare.sh puts the
# marker into the initramfs; no host has it. Nothing above the end of this block may change
# anything (tests/vm/guard-test.sh runs the block on its own).
if [ "$$" != 1 ] || [ ! -f /etc/nalor-vm-guest ]; then
    echo "guest-init.sh: refusing to run: this is the test machine's /init and runs only as its process 1 (tests/vm/run.sh boots it)" >&2
    exit 2
fi
# end of the guard

/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
# DRIVES; the drive to pull: UNPLUG_PORT (station port, from 1), UNPLUG_ID (the host's device id)
# and UNPLUG_USB (its USB device name in sysfs).
. /etc/vmtest.conf

finish() {
    echo "VMDONE $1"
    sync
    poweroff -f
}

# section NAME COMMAND...: the command's output between markers, with its exit status.
section() {
    name=$1
    shift
    echo "VMBEGIN $name"
    "$@" 2>&1
    rc=$?
    echo  # the output may not end its last line
    echo "VMEND $name rc=$rc"
}

# The live port lines and the bridge commands' answers of a run's stderr, which the trace shares.
pick() {
    grep -oE 'Port +[0-9]+ +PORT_[A-Z_]+( .*)?$|\[Bridge\] CDB .*' "$1"
}

sg_count() {
    ls /sys/class/scsi_generic 2>/dev/null | wc -l
}

# wait_sg N SECONDS: until exactly N SCSI generic nodes exist.
wait_sg() {
    n=0
    while [ "$(sg_count)" -ne "$1" ]; do
        n=$((n + 1))
        [ "$n" -gt $(($2 * 10)) ] && return 1
        sleep 0.1
    done
    return 0
}

# The host writes the modules in the order they depend on each other.
for m in $(cat /etc/modules.order); do
    insmod "/lib/modules/$m" || finish "insmod $m failed"
done
wait_sg "$DRIVES" 60 || finish "only $(sg_count) of $DRIVES SCSI generic nodes appeared"
echo "VMREADY $(sg_count) drives"

# The line's operator: no privileges, read-write access to the SCSI generic nodes through a
# group, as a udev rule would give it.
printf 'root:x:0:0:root:/root:/bin/sh\noperator:x:1000:1000:operator:/tmp:/bin/sh\n' >/etc/passwd
printf 'root:x:0:\nssdline:x:1000:operator\n' >/etc/group
grant_nodes() {
    # devtmpfs makes the node a moment after the sysfs entry appears.
    for entry in /sys/class/scsi_generic/*; do
        n=0
        while [ ! -e "/dev/${entry##*/}" ] && [ "$n" -lt 50 ]; do
            n=$((n + 1))
            sleep 0.1
        done
    done
    chgrp ssdline /dev/sg* && chmod 0660 /dev/sg*
}
grant_nodes
cp -r /station /tmp/st
chown -R operator:ssdline /tmp/st
cd /tmp || finish "no /tmp"
RUN_STATION="nalor-cli run --real --station /tmp/st --port-mode 2 --start --json"
RUN_CMD="$RUN_STATION --once --trace"
# as_operator COMMAND...: runs a command as the operator.
as_operator() {
    su -s /bin/sh operator -c "$*"
}

# show_run NAME RC: a run's JSON result, then its port lines and bridge answers; after a failed
# run also the trace before the first error, for whoever reads the transcript.
show_run() {
    cat "/tmp/$1.json"
    pick "/tmp/$1.live"
    if [ "$2" -ne 0 ]; then
        echo "VMTRACE"
        grep -m1 -B40 -A4 -E 'Err Code|OS Error Code' "/tmp/$1.live"
    fi
    return "$2"
}

# run_station NAME [operator]: one run of the station (as root, or as the operator), shown as
# show_run does.
run_station() {
    if [ "$2" = operator ]; then
        as_operator "$RUN_CMD" >"/tmp/$1.json" 2>"/tmp/$1.live"
    else
        $RUN_CMD >"/tmp/$1.json" 2>"/tmp/$1.live"
    fi
    show_run "$1" $?
}

# show_port_files PORT: the end of every file the station wrote for that port.
show_port_files() {
    for f in /tmp/st/*/PORT"$1"/*; do
        echo "== $f"
        tail -n 12 "$f"
        echo
    done
}

# port_lines PORT PATTERN: how many of the running station's live lines of that port match.
port_lines() {
    count=$(grep -cE "Port +$1 +$2" /tmp/run2.live 2>/dev/null)
    echo "${count:-0}"
}

# wait_port_line PORT PATTERN COUNT SECONDS: until COUNT live lines of that port match.
wait_port_line() {
    n=0
    while :; do
        [ "$(port_lines "$1" "$2")" -ge "$3" ] && break
        n=$((n + 1))
        [ "$n" -gt $(($4 * 10)) ] && return 1
        kill -0 "$run_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 0
}

# 1. Every drive formats on its first Start; the drives answer their first TEST UNIT READY with
#    a unit attention, and refuse the bridges' vendor commands. Run as root, as an engineer
#    would at a bench; the operator's runs follow.
section run-first run_station run1
section files-first find /tmp/st -type f
chown -R operator:ssdline /tmp/st  # the operator's runs add to the folders root's run made

# 2. The USB tree as the station numbers it.
section usb-mode2 as_operator nalor-cli usb --mode 2
section usb-mode1 as_operator nalor-cli usb --mode 1

# 2b. What doctor tells the operator: every drive reachable; then, with one node closed to the
#     group, a failure with the fix.
section doctor-ok as_operator nalor-cli doctor --station /tmp/st
closed_node=$(ls /dev/sg* | head -n 1)
chmod 0600 "$closed_node"
section doctor-closed as_operator nalor-cli doctor --station /tmp/st
chmod 0660 "$closed_node"

# hotplug_failed REASON: ends the test early, with what the station printed so far.
hotplug_failed() {
    echo "VMNOTE $1"
    kill -TERM "$run_pid" 2>/dev/null
    wait "$run_pid"
    section run-hotplug show_run run2 1
    finish "$1"
}

# 3. The operator's station keeps running while one drive is pulled during its run (the run
#    fails, the port clears, the others pass) and plugged back (the station finds it again,
#    under a new node name, and formats it when Start is pressed again: SIGUSR1). Without the
#    trace: the live lines are polled, and the drive must still be running when it is pulled.
# Not through as_operator: $! must be the station itself (su and sh exec into it) for the signals.
su -s /bin/sh operator -c "exec $RUN_STATION" >/tmp/run2.json 2>/tmp/run2.live &
run_pid=$!
wait_port_line "$UNPLUG_PORT" "PORT_RUNNING" 1 30 || hotplug_failed "the drive never got under way"
# A process that still holds the pulled drive's node keeps its sg number taken, so the drive
# comes back under a new name.
old_node=$(ls /sys/bus/usb/devices/"$UNPLUG_USB":1.0/host*/target*/*/scsi_generic 2>/dev/null)
[ -n "$old_node" ] && exec 9<"/dev/$old_node"
echo "VMNOTE pulling $UNPLUG_USB ($old_node)"
echo "VMSYNC unplug $UNPLUG_ID"
wait_sg $((DRIVES - 1)) 60 || echo "VMNOTE the drive's node did not go away"
wait_port_line "$UNPLUG_PORT" "PORT_VACANT" 1 60 || hotplug_failed "the port did not clear"
for p in $(seq 1 "$DRIVES"); do
    [ "$p" -eq "$UNPLUG_PORT" ] || wait_port_line "$p" "PORT_PASS" 1 300 || echo "VMNOTE port $p did not pass"
done
section usb-unplugged as_operator nalor-cli usb --mode 2

attached=$(port_lines "$UNPLUG_PORT" PORT_ATTACHED)
echo "VMSYNC replug $UNPLUG_ID"
wait_sg "$DRIVES" 60 || echo "VMNOTE the drive's node did not come back"
grant_nodes
wait_port_line "$UNPLUG_PORT" "PORT_ATTACHED" $((attached + 1)) 60 ||
    hotplug_failed "the station did not find the drive again"
passed=$(port_lines "$UNPLUG_PORT" PORT_PASS)
kill -USR1 "$run_pid"
wait_port_line "$UNPLUG_PORT" "PORT_PASS" $((passed + 1)) 300 || hotplug_failed "the drive did not pass after the re-plug"
kill -TERM "$run_pid"
wait "$run_pid"
section run-hotplug show_run run2 $?
section usb-replugged as_operator nalor-cli usb --mode 2
section files-replug show_port_files "$UNPLUG_PORT"
exec 9<&-
finish ok
