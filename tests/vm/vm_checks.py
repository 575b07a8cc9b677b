"""Judges the sections the guest printed (see guest-init.sh) against the drives the host made."""
import json
import re

WAITING = re.compile(r"^Port +(\d+) +PORT_WAITING")
BRIDGE = re.compile(r"^\[Bridge\] CDB 0x([0-9A-F]{2}): status 0x([0-9A-F]{2}), sense key 0x([0-9A-F])")
ILLEGAL_REQUEST = "5"


class Checks:
    def __init__(self):
        self.results = []

    def expect(self, name, ok, detail=""):
        self.results.append((name, bool(ok), detail))
        return ok

    def failed(self):
        return [r for r in self.results if not r[1]]


def trace_lines(section):
    """What the guest printed after "VMTRACE" in a failed run's section."""
    lines = section["lines"] if section else []
    return lines[lines.index("VMTRACE") + 1:] if "VMTRACE" in lines else []


def run_json(section):
    """The run's JSON document: the first line that parses as one."""
    for line in section["lines"]:
        if line.startswith("{"):
            try:
                return json.loads(line)
            except ValueError:
                return None
    return None


def hub_port_lines(section, hub_index):
    """{port: (state, station, node)} of one hub record of `nalor-cli usb`."""
    ports = {}
    inside = False
    for line in section["lines"]:
        if line.startswith("Hub "):
            inside = line.split()[1] == str(hub_index)
            continue
        match = re.match(r"^  port +(\d+) +state (0x[0-9a-f]{2}) +station (\S+) *(\S*)$", line)
        if inside and match:
            ports[int(match.group(1))] = (match.group(2), match.group(3), match.group(4))
    return ports


def station_ports(section):
    """[(station port, hub, hub port, node)] listed under "Station ports with a drive:"."""
    rows = []
    for line in section["lines"]:
        match = re.match(r"^  Port (\d+) +hub (\d+) port (\d+) +(\S+)$", line)
        if match:
            rows.append((int(match.group(1)), int(match.group(2)), int(match.group(3)), match.group(4)))
    return rows


def check_usb_tree(c, name, section, drives, absent=()):
    """Port mode 2: each hub's ports in order, every drive on its port with its node, its station
    port number hub by hub. The hubs sit on root ports 1 and 2, so hub N is hub record N."""
    if not c.expect(f"{name}: ran", section and section["rc"] == 0, "missing or failed"):
        return {}
    hubs = {h: hub_port_lines(section, h) for h in sorted({d.hub for d in drives})}
    for h, ports in hubs.items():
        c.expect(f"{name}: hub {h} ports 1-8 in order", list(ports) == list(range(1, 9)), f"{list(ports)}")
    nodes = {}
    for d in drives:
        state, station, node = hubs[d.hub].get(d.hub_port, ("?", "?", ""))
        if d.id in absent:
            c.expect(f"{name}: port {d.port} empty after the unplug", state == "0x00" and node == "",
                     f"state {state} node '{node}'")
            continue
        c.expect(f"{name}: port {d.port} holds an opened drive", state == "0x12" and re.match(r"^/dev/sg\d+$", node),
                 f"state {state} node '{node}'")
        c.expect(f"{name}: port {d.port} is station port {d.station_port}", station == str(d.station_port),
                 f"station {station}")
        nodes[d.id] = node
    c.expect(f"{name}: every node differs", len(set(nodes.values())) == len(nodes), f"{nodes}")
    listed = [(p, h, hp) for p, h, hp, _ in station_ports(section)]
    wanted = [(d.station_port, d.hub, d.hub_port) for d in drives if d.id not in absent]
    c.expect(f"{name}: station ports with a drive", listed == wanted, f"{listed} != {wanted}")
    return nodes


def check_usb_mode1(c, section, drives):
    if not c.expect("usb-mode1: ran", section and section["rc"] == 0, "missing or failed"):
        return
    root = hub_port_lines(section, 0)
    hubs = sorted({d.hub for d in drives})
    c.expect("usb-mode1: root hub ports numbered in order",
             [station for _, station, _ in root.values()] == [str(i) for i in range(1, len(root) + 1)], f"{root}")
    c.expect("usb-mode1: hubs on their root ports", all(root.get(h, ("",))[0] == "0x01" for h in hubs), f"{root}")
    c.expect("usb-mode1: no drive on a root port", "  none" in section["lines"], "drives listed")


def port_lines(section, port):
    return [line for line in section["lines"] if re.match(rf"^Port +{port} +PORT_", line)]


def check_run(c, name, section, drives, listing=None, waiting_ports=()):
    """A run with --once in which every drive passes and writes its log."""
    if not c.expect(f"{name}: ran", section is not None, "missing"):
        return None
    result = run_json(section)
    if not c.expect(f"{name}: JSON result", result is not None, "no JSON line"):
        return None
    rows = {row["port"]: row for row in result["drives"]}
    c.expect(f"{name}: one row per drive", len(result["drives"]) == len(drives), f"{len(result['drives'])} rows")
    c.expect(f"{name}: one drive per port", sorted(rows) == [d.station_port for d in drives], f"{sorted(rows)}")
    for d in drives:
        row = rows.get(d.station_port, {})
        label = f"{name}: port {d.station_port} ({d.export})"
        c.expect(f"{label} passed", row.get("outcome") == "pass" and row.get("resultCode") == 0,
                 f"{row.get('outcome')} {row.get('result')} {row.get('status')}")
        log = row.get("logFile", "")
        c.expect(f"{label} wrote a log", log and (listing is None or log in listing), f"'{log}'")
        if d.station_port in waiting_ports:
            waits = [line for line in port_lines(section, d.station_port) if WAITING.match(line)]
            c.expect(f"{label} not ready once (unit attention)", len(waits) == 1, f"{len(waits)} waiting lines")
    c.expect(f"{name}: no message boxes", not result.get("messages"), " | ".join(result.get("messages", [])))
    y = result["yield"]
    n = len(drives)
    c.expect(f"{name}: yield counts", (y["pass"], y["fail"], y["count"]) == (n, 0, n), y["line"])
    c.expect(f"{name}: exit status", section["rc"] == 0, f"rc={section['rc']}")
    return result


def check_hotplug(c, section, drives, unplugged):
    """One station process across the pull and the re-plug: the pulled run failed, the port
    cleared, the drive was found again and passed after Start; the others passed."""
    if not c.expect("run-hotplug: ran", section is not None, "missing"):
        return
    result = run_json(section)
    if not c.expect("run-hotplug: JSON result", result is not None, "no JSON line"):
        return
    # Every run of the session, in the order they ended: a port's last row is its last drive.
    rows = {row["port"]: row for row in result["drives"]}
    pulled = [row for row in result["drives"] if row["port"] == unplugged.station_port]
    c.expect("run-hotplug: the pulled run is on record as an error (the drive was lost)",
             len(pulled) == 2 and pulled[0].get("verdict") == "error", f"{pulled}")
    for d in drives:
        row = rows.get(d.station_port, {})
        c.expect(f"run-hotplug: port {d.station_port} passed last", row.get("outcome") == "pass" and row.get("logFile"),
                 f"{row.get('outcome')} {row.get('result')} '{row.get('logFile')}'")
    y = result["yield"]
    n = len(drives)
    c.expect("run-hotplug: yield counts the pulled run as a failure", (y["pass"], y["fail"], y["count"]) == (n, 1, n + 1),
             y["line"])
    c.expect("run-hotplug: stopped by the signal, exit 1 for the pulled run",
             result.get("endedBy") == "signal" and section["rc"] == 1, f"{result.get('endedBy')} rc={section['rc']}")
    states = [line.split()[2] + (" code" if "Err Code" in line else "") for line in port_lines(section, unplugged.station_port)]
    wanted = ["PORT_FAIL code", "PORT_VACANT", "PORT_WAITING", "PORT_ATTACHED", "PORT_RUNNING", "PORT_PASS"]
    at = 0
    for state in states:
        if at < len(wanted) and state.startswith(wanted[at]):
            at += 1
    c.expect(f"run-hotplug: port {unplugged.station_port} failed with a code, cleared, was found again, not ready "
             "once, passed", at == len(wanted), " > ".join(states))
    waits = [s for s in states[states.index("PORT_VACANT") + 1:] if s.startswith("PORT_WAITING")] \
        if "PORT_VACANT" in states else []
    c.expect(f"run-hotplug: port {unplugged.station_port} not ready once after the re-plug (unit attention)",
             len(waits) == 1, f"{len(waits)} waiting lines")


def check_bridge_refusals(c, section):
    answers = [BRIDGE.match(line) for line in section["lines"]]
    answers = [m for m in answers if m]
    c.expect("run-first: bridge commands were sent and refused", answers, "no bridge command answered")
    odd = [m.group(0) for m in answers if m.group(3) != ILLEGAL_REQUEST]
    c.expect("run-first: every refusal is ILLEGAL REQUEST", not odd, "; ".join(odd))


def check_doctor(c, ok, closed, drives):
    """doctor as the operator: OK for every drive; FAIL with the udev fix for a node set to 0600."""
    if not c.expect("doctor-ok: ran", ok is not None, "missing"):
        return
    fails = [line for line in ok["lines"] if line.startswith("FAIL")]
    c.expect("doctor-ok: nothing fails for the operator", ok["rc"] == 0 and not fails, f"rc={ok['rc']} {fails}")
    reachable = [line for line in ok["lines"] if line.startswith("OK") and "/dev/sg" in line]
    c.expect("doctor-ok: every drive's node reachable", len(reachable) >= len(drives), f"{reachable}")
    if not c.expect("doctor-closed: ran", closed is not None, "missing"):
        return
    hint = [line for line in closed["lines"] if line.startswith("FAIL") and "udev" in line]
    c.expect("doctor-closed: the closed node fails with the udev fix", closed["rc"] == 1 and hint,
             f"rc={closed['rc']} {closed['lines']}")


def judge(sections, drives, unplugged):
    c = Checks()
    all_ports = [d.station_port for d in drives]
    listing = set(sections.get("files-first", {}).get("lines", []))
    check_run(c, "run-first", sections.get("run-first"), drives, listing=listing, waiting_ports=all_ports)
    if "run-first" in sections:
        check_bridge_refusals(c, sections["run-first"])
    first_nodes = check_usb_tree(c, "usb-mode2", sections.get("usb-mode2"), drives)
    check_usb_mode1(c, sections.get("usb-mode1"), drives)
    check_doctor(c, sections.get("doctor-ok"), sections.get("doctor-closed"), drives)
    check_usb_tree(c, "usb-unplugged", sections.get("usb-unplugged"), drives, absent=(unplugged.id,))
    check_hotplug(c, sections.get("run-hotplug"), drives, unplugged)
    nodes = check_usb_tree(c, "usb-replugged", sections.get("usb-replugged"), drives)
    c.expect("usb-replugged: the other drives kept their nodes",
             all(nodes.get(k) == v for k, v in first_nodes.items() if k != unplugged.id), f"{first_nodes} {nodes}")
    c.expect("usb-replugged: the drive came back under a new node",
             nodes.get(unplugged.id) and nodes.get(unplugged.id) != first_nodes.get(unplugged.id),
             f"{first_nodes.get(unplugged.id)} -> {nodes.get(unplugged.id)}")
    files = sections.get("files-replug", {"lines": []})["lines"]
    logs = [line for line in files if line.startswith("== ") and line.endswith(".log")]
    c.expect(f"files-replug: port {unplugged.station_port} kept every run's log (first, pulled, re-plugged)",
             len(logs) == 3, f"{len(logs)} logs")
    hotplug = sections.get("run-hotplug") or {"lines": []}
    shown = [m.group(1) for m in (re.search(r"PORT_FAIL .*Err Code = 0x([0-9A-F]{2})", line)
                                  for line in port_lines(hotplug, unplugged.station_port)) if m]
    # The verdict block ("### Error Code:0xNN") or, for a run that ended before its format
    # stages, the failed step's line ("### Err Code: 0xNN, ...").
    c.expect("files-replug: the pulled run's log names the code the port showed",
             shown and any(re.search(rf"### Err(or)? Code: ?0x{shown[0]}\b", line) for line in files),
             f"shown {shown}")
    return c
