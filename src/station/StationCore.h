#pragma once
// The state the scan thread, the port workers and the front end share: the sixteen slots, port
// boxes and port device entries, the port threads, yield, run records and the station's hooks.
// A port's slot belongs to the scan while the port's workerBusy is clear and no thread is
// recorded for it, and to its worker from the moment the starter sets workerBusy.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "config/ProductionConfig.h"
#include "config/StationSettings.h"
#include "llf/StationContext.h"
#include "platform/UiPort.h"
#include "station/PortBox.h"
#include "station/PortRunRecords.h"
#include "station/StationEvents.h"
#include "llf/PortSlot.h"
#include "station/PortThreads.h"
#include "config/SharedConfig.h"
#include "station/YieldCounters.h"
#include "transport/Transport.h"
#include "usb/PortPresence.h"

namespace nalor {

class HandlerLink;
class StationReports;

// One LLF run on a slot with a configuration snapshot, filling runLog. The station runs LlfRun;
// tests put their own verdicts in its place.
struct StationCore;

using LlfRunner = std::function<void(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, std::string& runLog)>;
LlfRunner DefaultLlfRunner();

// What Start does before the next scan starts the workers: outside production-information mode
// the PC ID folder and its port folders are made (a failure shows when a log is written).
void PrepareStart(StationCore& core);


struct StationCore {
    StationCore(Transport& transportIn, UiPort& uiIn, StationContext& contextIn, SharedConfig& configIn)
        : transport(transportIn), ui(uiIn), context(contextIn), config(configIn) {}
    StationCore(const StationCore&) = delete;
    StationCore& operator=(const StationCore&) = delete;

    Transport& transport;
    UiPort& ui;
    StationContext& context;  // settings and production information: read-only once running
    SharedConfig& config;

    std::array<PortSlot, kPortCount> slots = MakeInitialSlots();
    std::array<PortBox, kPortCount> boxes;
    PortPresenceTable presence;
    PortThreads threads;
    YieldCounters yield;
    PortRunRecords records;

    // Set before the scan starts and kept until the station has stopped.
    StationPaths paths;
    std::string logHistoryFolder;       // production-information mode: where result files go
    StationReports* reports = nullptr;  // production-information mode
    HandlerLink* handler = nullptr;     // AUTO_HANDLER = 1
    StationEventSink* events = nullptr; // a front end that follows the ports' events
    LlfRunner runLlf = DefaultLlfRunner();

    // Set once by stop(); workers and the scan end at their next check.
    std::atomic<bool> stopping{false};

    bool handlerMode() const { return handler != nullptr && context.settings.autoHandler == 1; }
    bool anyInTest() const;
    // Stamps the event with the wall clock and hands it to the event sink, if any.
    void emitEvent(StationEvent event);

    void setSelectedConfigPath(std::string path);
    std::string selectedConfigPath() const;
    void setFirmwareText(std::string text);
    std::string firmwareText() const;

private:
    mutable std::mutex textMutex_;
    std::string selectedConfigPath_;
    std::string firmwareText_;
};

}  // namespace nalor
