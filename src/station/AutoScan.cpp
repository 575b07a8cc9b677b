#include "station/AutoScan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "station/HandlerLink.h"
#include "station/PortWorker.h"
#include "config/SerialNumbers.h"
#include "transport/DeviceAccess.h"
#include "transport/BridgeIndicator.h"
#include "usb/UsbEnumeration.h"

namespace nalor {
namespace {

// "Port %d     (PC %c-%d)" or, for the ports of external hubs, "Port %d     (Hub %c-%d)".
std::string PortTitle(bool hubPorts, int port, char letter, int hubPort) {
    char title[48];
    if (hubPorts)
        std::snprintf(title, sizeof title, "Port %d     (Hub %c-%d)", port + 1, letter, hubPort + 1);
    else
        std::snprintf(title, sizeof title, "Port %d     (PC %c-%d)", port + 1, letter, hubPort + 1);
    return title;
}

}  // namespace

AutoScan::AutoScan(StationCore& core, UsbTree& tree)
    : core_(core), tree_(tree), topology_(std::make_unique<UsbTopology>()), seen_(std::make_unique<HubInfoTable>()) {
    ClearTopology(*topology_);
    std::memset(seen_.get(), 0xFF, sizeof(HubInfoTable));
}

UsbTopology AutoScan::topology() const {
    std::lock_guard lock(passMutex_);
    return *topology_;
}

void AutoScan::run() {
    while (!stop_) {
        runPass();
        for (uint32_t slept = 0; slept < kScanIntervalMs && !stop_;) {
            const uint32_t step = std::min(kScanStopCheckMs, kScanIntervalMs - slept);
            core_.transport.clock.sleepMs(step);
            slept += step;
        }
    }
    NALOR_TRACE(core_.transport.trace, "[AutoScan] Stop\n");
}

void AutoScan::runPass() {
    std::lock_guard lock(passMutex_);
    const int mode = portMode_;
    if (mode != previousPortMode_) applyPortModeChange(mode);

    UsbEnumerationContext context{tree_, core_.transport.scsi, core_.transport.trace};
    if (Enumerate(context, mode, *topology_, core_.presence) != kEnumerateOk) {
        NALOR_TRACE(core_.transport.trace, "[AutoScan] port mode %d is not known\n", mode);
        return;
    }
    if (mode == kPortModeHubOnly)
        titlesHubPorts();
    else
        titlesPcPorts();
    updatePortStates();
    startWorkers();
}

void AutoScan::applyPortModeChange(int mode) {
    std::memset(seen_.get(), 0xFF, sizeof(HubInfoTable));
    previousPortMode_ = mode;
    for (PortBox& box : core_.boxes) {
        box.setTitle(std::string());
        box.setState(PORT_CLEARED);
    }
}

void AutoScan::titlesPcPorts() {
    char letter = 'A';
    int changes = 0;
    for (int h = 0; h < kMaxHubRecords; ++h) {
        const HubRecord& hub = topology_->gHubInfo.hubs[size_t(h)];
        if (hub.PortCount == 0) continue;
        bool marked = false;
        for (int k = 0; k < kMaxHubPorts; ++k) {
            const uint8_t p = hub.StationPort[size_t(k)];
            const uint8_t q = seen_->hubs[size_t(h)].StationPort[size_t(k)];
            if (p == q) continue;
            ++changes;
            marked = true;
            if (p < kPortCount) core_.boxes[p].setTitle(PortTitle(false, p, letter, k));
        }
        if (marked) ++letter;
    }
    adoptTopologyIfChanged(changes);
}

void AutoScan::titlesHubPorts() {
    char letter = 'A';
    int changes = 0;
    for (int h = 0; h < kMaxHubRecords; ++h) {
        const HubRecord& hub = topology_->gHubInfo.hubs[size_t(h)];
        const HubRecord& old = seen_->hubs[size_t(h)];
        bool marked = false;
        for (int k = 0; k < kMaxHubPorts; ++k) {
            if (hub.PortCount == old.PortCount) continue;
            const uint8_t p = hub.StationPort[size_t(k)];
            const uint8_t q = old.StationPort[size_t(k)];
            ++changes;
            marked = true;
            if (p < kPortCount && hub.PortCount != 0) {
                core_.boxes[p].setTitle(PortTitle(true, p, letter, k));
            } else if (q < kPortCount && p != kNoStationPort) {
                core_.presence[q].present = 0;
                core_.boxes[q].setTitle(std::string());
            }
        }
        if (marked) ++letter;
    }
    adoptTopologyIfChanged(changes);
}

// A changed topology is taken as the new copy and every drive is detected anew at the next
// pass. A port whose worker still runs keeps its busy and in-test flags, so the scan does not
// take a slot from under its worker; any other port's handle is closed before its entry is
// cleared, so that no handle is left behind.
void AutoScan::adoptTopologyIfChanged(int changes) {
    if (changes == 0) return;
    seen_->hubs = topology_->gHubInfo.hubs;
    for (int p = 0; p < kPortCount; ++p) {
        PortPresence& e = core_.presence[size_t(p)];
        if (core_.threads.active(p)) {
            e.seenState = kNotSeenSinceReset;
            continue;
        }
        PortSlot& slot = core_.slots[size_t(p)];
        if (slot.deviceHandle != kInvalidHandle) CloseDevice(core_.transport, slot.deviceHandle);
        ResetPortPresence(e);
    }
}

void AutoScan::updatePortStates() {
    for (int i = 0; i < kPortCount; ++i) {
        if (core_.presence[size_t(i)].present)
            presentPort(i);
        else
            absentPort(i);
    }
}

void AutoScan::presentPort(int i) {
    PortPresence& e = core_.presence[size_t(i)];
    if (e.workerBusy) return;
    PortSlot& slot = core_.slots[size_t(i)];
    PortBox& box = core_.boxes[size_t(i)];
    Transport& t = core_.transport;

    const uint8_t h = e.hubIndex;
    const uint8_t k = e.hubPort;
    if (h >= kMaxHubRecords || k >= kMaxHubPorts) return;
    const char* path = topology_->gHubInfo.hubs[h].DevicePath[k];
    const size_t n = strnlen(path, std::min(kHubDevicePathSize, kDevicePathSize) - 1);
    std::memcpy(slot.devicePath, path, n);
    slot.devicePath[n] = '\0';
    const std::string hubName(topology_->gHubInfo.hubs[h].HubName,
                              strnlen(topology_->gHubInfo.hubs[h].HubName, kHubNameSize));
    const std::string location = hubName + " port " + std::to_string(k + 1);
    const size_t m = std::min(location.size(), sizeof slot.usbLocation - 1);
    std::memcpy(slot.usbLocation, location.data(), m);
    slot.usbLocation[m] = '\0';

    slot.deviceHandle = OpenDevice(t, slot);
    if (slot.deviceHandle == kInvalidHandle) return;
    const bool ready = ReadyCheck(t, slot.deviceHandle) == 0;
    const PortBoxState wanted = ready ? PORT_ATTACHED : PORT_WAITING;
    PortBoxState current = box.state();
    if (!ready) {
        // The indicator blinks: on in one pass, off in the next.
        IndicatorSetup(t, slot.deviceHandle);
        if (current == PORT_WAITING_ALT) {
            IndicatorControl(t, slot.deviceHandle, 1, 1);
            current = PORT_WAITING;
        } else {
            IndicatorControl(t, slot.deviceHandle, 0, 1);
            current = PORT_WAITING_ALT;
        }
        box.setState(current, false);
    }
    CloseDevice(t, slot.deviceHandle);
    if (wanted == current) return;

    box.setProgressTextVisible(true);
    box.resetProgress();
    box.setStatus(ready ? "Attached ..." : "Waiting ...");
    box.setIcon(PortIcon::Drive);
    box.setState(ready ? PORT_ATTACHED : current);
    if (ready) {
        StationEvent attached;
        attached.kind = StationEventKind::Attached;
        attached.port = i;
        attached.devicePath = slot.devicePath;
        core_.emitEvent(std::move(attached));
        askSerial(i);
    }
}

void AutoScan::absentPort(int i) {
    PortPresence& e = core_.presence[size_t(i)];
    PortSlot& slot = core_.slots[size_t(i)];
    PortBox& box = core_.boxes[size_t(i)];
    if (e.workerBusy) {
        if (core_.threads.active(i)) return;
        if (slot.deviceHandle != kInvalidHandle) CloseDevice(core_.transport, slot.deviceHandle);
    }
    const PortBoxState wanted = box.title().empty() ? PORT_UNASSIGNED : PORT_VACANT;
    if (wanted == box.state()) return;
    const PortBoxState was = box.state();
    if (was != PORT_CLEARED && was != PORT_UNASSIGNED && was != PORT_VACANT) {
        StationEvent removed;
        removed.kind = StationEventKind::Removed;
        removed.port = i;
        core_.emitEvent(std::move(removed));
    }
    box.setResultLabel(std::string());
    box.setProgressTextVisible(false);
    box.resetProgress();
    box.setIcon(wanted == PORT_VACANT ? PortIcon::Vacant : PortIcon::None);
    box.setStatus(std::string());
    box.setState(wanted);
    e.workerBusy = 0;
}

void AutoScan::askSerial(int i) {
    const bool ask = core_.config.update([](ProductionConfig& c) { return c.askSerial != 0; });
    if (!ask) return;
    char caption[48];
    char prompt[96];
    std::snprintf(caption, sizeof caption, "Input Serial Number for Port %d", i + 1);
    std::snprintf(prompt, sizeof prompt, "Please input Serial Number for Port %d.\nMAX length = 20.", i + 1);
    // The prompt cannot be left without a valid serial. A front end that cannot ask at all
    // answers with no text, as does a prompt the station's stop ends; the drive then keeps an
    // empty serial.
    std::optional<std::string> entry;
    while (!stop_ && !core_.stopping) {
        entry = core_.ui.askText(caption, prompt);
        if (!entry) {
            NALOR_TRACE(core_.transport.trace, "[AutoScan] no serial number entered for port %d\n", i + 1);
            return;
        }
        if (CheckSerialEntry(core_.ui, *entry)) break;
        entry.reset();
    }
    if (!entry) return;
    core_.config.setPortSerial(i, *entry);
    core_.boxes[size_t(i)].setStatus("Attached ...\r\n\r\n   Input Serial No.:\r\n" + *entry + "\r\n");
}

void AutoScan::startWorkers() {
    // A base serial that cannot give the next drive a serial of its own starts nothing, also
    // for Auto LLF and the handler's start, which do not pass the front end's Start.
    const std::string refusal = BaseSerialRefusal(core_.config.snapshot());
    if (!refusal.empty() && refusal != startRefusal_)
        NALOR_TRACE(core_.transport.trace, "[AutoScan] start refused: %s\n", refusal.c_str());
    startRefusal_ = refusal;
    const bool mayStart = refusal.empty();
    if (autoLlf_ && mayStart) StartPortWorkers(core_);

    bool start = startRequest_.exchange(false);
    // A start message from the handler acts as the Start button.
    uint16_t mask = 0;
    bool handlerStart = false;
    if (core_.handler != nullptr && core_.handler->startRequested()) {
        handlerStart = core_.handler->takeStartRequest(mask);
        if (handlerStart) {
            PrepareStart(core_);
            start = true;
        }
    }
    if (!start) return;
    if (!mayStart) {
        // The handler still gets its answer: the loaded sockets keep or get a result.
    } else if (core_.context.settings.autoHandler != 1) {
        StartPortWorkers(core_);
    } else {
        if (!handlerStart && core_.handler != nullptr) {
            for (int i = 0; i < kPortCount; ++i) {
                if (core_.handler->socketEnabled(i)) mask = uint16_t(mask | (1u << i));
            }
        }
        StartHandlerPortWorkers(core_, mask);
    }
    // The loaded sockets no worker took get their result now; a start that ran nothing is answered.
    if (handlerStart) core_.handler->finishStart();
}

}  // namespace nalor
