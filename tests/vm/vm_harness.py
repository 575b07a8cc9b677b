#!/usr/bin/env python3
"""Boots the test virtual machine and judges what the guest reports.

nbdkit serves one simulated drive per export; QEMU (software emulation) attaches each export as
a USB mass-storage device on the ports of a USB hub behind an xHCI controller. The guest's /init
(guest-init.sh) runs the station on those drives through the kernel's real usb-storage, SCSI and
sg drivers and prints its results between "VMBEGIN name" and "VMEND name rc=N". When it prints
"VMSYNC unplug ID" or "VMSYNC replug ID" this harness removes or re-adds that drive through
QEMU's QMP socket. Every process started here is stopped by its process id on the way out,
whatever happened.
"""
import argparse
import ctypes
import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import threading
import time

from vm_checks import judge, trace_lines


PR_SET_PDEATHSIG = 1


class HarnessError(Exception):
    pass


def log(text):
    print(f"vm: {text}", flush=True)


class Qmp:
    """A minimal QMP client: one command at a time, events kept for wait_event."""

    def __init__(self, path, deadline):
        self.events = []
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise HarnessError(f"QEMU's QMP socket {path} did not open")
                time.sleep(0.05)
        self.sock.settimeout(30)
        self.reader = self.sock.makefile("r", encoding="utf-8")
        self._read()  # greeting
        self.command("qmp_capabilities")

    def _read(self):
        line = self.reader.readline()
        if not line:
            raise HarnessError("QMP connection closed")
        return json.loads(line)

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.sock.sendall((json.dumps(message) + "\n").encode())
        while True:
            reply = self._read()
            if "event" in reply:
                self.events.append(reply)
            elif "error" in reply:
                raise HarnessError(f"QMP {name}: {reply['error'].get('desc', reply['error'])}")
            elif "return" in reply:
                return reply["return"]

    def wait_event(self, name, device, timeout):
        end = time.monotonic() + timeout
        while True:
            for e in self.events:
                if e["event"] == name and e.get("data", {}).get("device") == device:
                    self.events.remove(e)
                    return
            if time.monotonic() > end:
                raise HarnessError(f"no QMP event {name} for {device} within {timeout} s")
            self.sock.settimeout(max(0.1, end - time.monotonic()))
            try:
                self.events.append(self._read())
            except socket.timeout:
                pass
            finally:
                self.sock.settimeout(30)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Drive:
    def __init__(self, index, profile, hub, hub_port, socket_path):
        self.index = index
        self.node = f"nbd{index}"
        self.id = f"drv{index}"
        self.export = f"{profile}@{index}"
        self.hub = hub
        self.hub_port = hub_port
        self.port = f"{hub}.{hub_port}"
        self.station_port = index + 1  # port mode 2 numbers the hub ports in order
        self.blockdev = {
            "driver": "nbd",
            "node-name": self.node,
            "server": {"type": "unix", "path": socket_path},
            "export": self.export,
        }
        self.device = {"driver": "usb-storage", "bus": "xhci.0", "port": self.port, "drive": self.node, "id": self.id}


def option_text(fields, prefix=""):
    """QEMU's key=value,... form of a nested dict; commas in values are doubled."""
    parts = []
    for key, value in fields.items():
        if isinstance(value, dict):
            parts.append(option_text(value, f"{prefix}{key}."))
        else:
            parts.append(f"{prefix}{key}={str(value).replace(',', ',,')}")
    return ",".join(parts)


def make_drives(count, profiles, socket_path):
    hub_ports = 8
    drives = []
    for i in range(count):
        hub = 1 + i // hub_ports  # hubs sit on the root ports 1 and 2
        drives.append(Drive(i, profiles[i % len(profiles)], hub, 1 + i % hub_ports, socket_path))
    return drives


def qemu_command(args, drives, qmp_path):
    command = [
        "qemu-system-x86_64", "-accel", "tcg", "-m", "1024", "-smp", "1",
        "-nodefaults", "-no-user-config", "-display", "none", "-nic", "none", "-no-reboot",
        "-kernel", args.kernel, "-initrd", args.initrd,
        "-append", "console=ttyS0 panic=-1 loglevel=4",
        "-serial", "stdio", "-monitor", "none",
        "-qmp", f"unix:{qmp_path},server=on,wait=off",
        "-device", "qemu-xhci,id=xhci",
    ]
    if os.path.exists(args.bios):
        command += ["-bios", args.bios]
    for hub in sorted({d.hub for d in drives}):
        command += ["-device", f"usb-hub,bus=xhci.0,port={hub},id=hub{hub}"]
    for d in drives:
        command += ["-blockdev", option_text(d.blockdev), "-device", option_text(d.device)]
    return command


def die_with_harness():
    """Run in the child before exec: the kernel kills it if the harness itself is killed."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def start_reader(stream, lines, transcript):
    def pump():
        for raw in iter(stream.readline, b""):
            text = raw.decode("utf-8", "replace").rstrip("\r\n")
            transcript.write(text + "\n")
            transcript.flush()
            lines.put(text)
        lines.put(None)

    thread = threading.Thread(target=pump, daemon=True)
    thread.start()
    return thread


def stop(process, name):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        log(f"{name} (pid {process.pid}) ignored SIGTERM; killing it")
        process.kill()
        process.wait(timeout=5)


def wait_for_socket(path, process, name, timeout=10):
    end = time.monotonic() + timeout
    while not os.path.exists(path):
        if process.poll() is not None:
            raise HarnessError(f"{name} ended at start (exit {process.returncode})")
        if time.monotonic() > end:
            raise HarnessError(f"{name} did not open {path}")
        time.sleep(0.05)


def run_vm(args):
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    nbd_path = os.path.join(work, "nbd.sock")
    qmp_path = os.path.join(work, "qmp.sock")
    for path in (nbd_path, qmp_path):
        if os.path.exists(path):
            os.unlink(path)
    drives = make_drives(args.drives, args.profiles.split(), nbd_path)
    by_id = {d.id: d for d in drives}
    sections = {}
    nbdkit = qemu = qmp = None
    transcript = open(os.path.join(work, "console.log"), "w", encoding="utf-8")
    nbdkit_log = open(os.path.join(work, "nbdkit.log"), "w", encoding="utf-8")
    started = time.monotonic()
    try:
        nbdkit = subprocess.Popen(
            ["nbdkit", "--foreground", "--exit-with-parent"] + (["--verbose"] if args.verbose_nbd else []) +
            ["--unix", nbd_path, args.plugin],
            stdout=nbdkit_log, stderr=subprocess.STDOUT, preexec_fn=die_with_harness)
        log(f"nbdkit pid {nbdkit.pid}")
        wait_for_socket(nbd_path, nbdkit, "nbdkit")

        command = qemu_command(args, drives, qmp_path)
        with open(os.path.join(work, "qemu-command.txt"), "w", encoding="utf-8") as f:
            f.write(" ".join(command) + "\n")
        qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                preexec_fn=die_with_harness)
        log(f"qemu pid {qemu.pid}, {len(drives)} drives: " + ", ".join(f"{d.port}={d.export}" for d in drives))
        lines = queue.Queue()
        start_reader(qemu.stdout, lines, transcript)
        qmp = Qmp(qmp_path, time.monotonic() + 10)

        deadline = started + args.timeout
        current = None
        done = None
        while done is None:
            try:
                line = lines.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                line = ""
            if time.monotonic() > deadline:
                raise HarnessError(f"the guest did not finish within {args.timeout} s")
            if line is None:
                raise HarnessError(f"QEMU ended before the guest finished (exit {qemu.wait()})")
            if line.startswith("VMBEGIN "):
                current = line.split()[1]
                sections[current] = {"lines": [], "rc": None}
            elif line.startswith("VMEND ") and current:
                match = re.search(r"rc=(\d+)", line)
                sections[current]["rc"] = int(match.group(1)) if match else None
                log(f"section {current} done (rc={sections[current]['rc']}) at "
                    f"{time.monotonic() - started:.0f} s")
                current = None
            elif current:
                sections[current]["lines"].append(line)
            elif line.startswith(("VMREADY", "VMNOTE")):
                log(f"guest: {line}")
            elif line.startswith("VMSYNC "):
                _, verb, device = line.split()[:3]
                drive = by_id.get(device)
                if drive is None:
                    raise HarnessError(f"the guest asked for an unknown drive: {line}")
                if verb == "unplug":
                    qmp.command("device_del", id=drive.id)
                    qmp.wait_event("DEVICE_DELETED", drive.id, 30)
                    # The drive loses power with its cable: the next connection finds it
                    # powered off.
                    qmp.command("blockdev-del", **{"node-name": drive.node})
                elif verb == "replug":
                    qmp.command("blockdev-add", **drive.blockdev)
                    qmp.command("device_add", **drive.device)
                else:
                    raise HarnessError(f"the guest asked for an unknown action: {line}")
                log(f"{verb} {drive.id} on hub port {drive.port} at {time.monotonic() - started:.0f} s")
            elif line.startswith("VMDONE"):
                done = line[len("VMDONE"):].strip()
        try:
            qemu.wait(timeout=20)
        except subprocess.TimeoutExpired:
            log("the guest did not power off")
        return sections, done, time.monotonic() - started
    finally:
        if qmp:
            qmp.close()
        stop(qemu, "qemu")
        stop(nbdkit, "nbdkit")
        transcript.close()
        nbdkit_log.close()
        for path in (nbd_path, qmp_path):
            if os.path.exists(path):
                os.unlink(path)


def main():
    parser = argparse.ArgumentParser(description="Boots the test virtual machine and judges the station's checks.")
    parser.add_argument("--kernel", required=True)
    parser.add_argument("--initrd", required=True)
    parser.add_argument("--plugin", required=True, help="the nbdkit plugin that serves simulated drives")
    parser.add_argument("--work", required=True, help="folder for sockets, the console transcript and logs")
    parser.add_argument("--drives", type=int, default=4, help="1 to 16 drives (default 4)")
    parser.add_argument("--profiles", default="rom-a rom-b", help="profiles the drives take in turn")
    parser.add_argument("--unplug", type=int, default=2, help="the station port whose drive is pulled (default 2)")
    parser.add_argument("--timeout", type=int, default=600, help="seconds the whole guest run may take")
    parser.add_argument("--verbose-nbd", action="store_true", help="nbdkit logs every request to nbdkit.log")
    parser.add_argument("--bios", default="/usr/share/qemu/qboot.rom", help="firmware when present (boots faster)")
    args = parser.parse_args()
    if not 1 <= args.drives <= 16 or not 1 <= args.unplug <= args.drives:
        parser.error("--drives takes 1 to 16 and --unplug a port of those drives")
    # A SIGTERM (a CI time-out) unwinds through the finally blocks that stop QEMU and nbdkit.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))

    drives = make_drives(args.drives, args.profiles.split(), "")
    unplugged = drives[args.unplug - 1]
    try:
        sections, done, seconds = run_vm(args)
    except HarnessError as e:
        log(f"FAIL: {e} (console transcript: {os.path.join(args.work, 'console.log')})")
        return 1
    checks = judge(sections, drives, unplugged)
    for name, ok, detail in checks.results:
        log(("PASS " if ok else "FAIL ") + name + ("" if ok or not detail else f": {detail}"))
    failed = checks.failed()
    if failed:
        for name, section in sections.items():
            for line in trace_lines(section)[:60]:
                log(f"trace of {name}: {line}")
    if done != "ok":
        log(f"FAIL the guest stopped early: {done}")
        failed.append(("guest", False, done))
    log(f"{len(checks.results) - len(failed)} passed, {len(failed)} failed, {len(drives)} drives, {seconds:.0f} s "
        f"(console transcript: {os.path.join(args.work, 'console.log')})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
