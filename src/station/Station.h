#pragma once
// The headless station a front end drives: the configuration, the station values, sixteen
// port slots and boxes, the port device table, the scan thread and the port workers, yield and
// run records, with the USB tree and the SCSI backend given from outside.
//
// Stopping ends the threads without killing them: the stop request ends the scan thread,
// running LLFs end at their abort checkpoints, every new drive access fails at once, sleeps
// return at once and open questions to the person end unanswered; the station joins every
// thread and only then closes the drives' handles.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/ProductionConfig.h"
#include "config/StationSettings.h"
#include "llf/StationContext.h"
#include "platform/Clock.h"
#include "platform/ScsiBackend.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "station/AutoScan.h"
#include "station/PortBox.h"
#include "station/PortRunRecords.h"
#include "config/ProductionInfo.h"
#include "config/SharedConfig.h"
#include "station/StationCore.h"
#include "station/StopGate.h"
#include "usb/UsbTree.h"

namespace nalor {

class HandlerLink;
class StationReports;

// What the station talks through. All of it must outlive the station.
struct StationDevices {
    UsbTree& tree;
    ScsiBackend& scsi;
    Clock& clock;
    TraceSink& trace;
    UiPort& ui;  // asked with the station's stop token (UiPort::messageBoxUntil, askTextUntil)
};

// What start-up decided.
struct StationSetup {
    StationSettings settings;
    StationPaths paths;  // workingFolder (and runFolder) is where the port logs go
    ProductionInfo productionInfo;
    std::string stationVersionText;
    ProductionConfig config;
    std::string selectedConfigPath;  // "" takes the record's own path
    std::string firmwareText;        // the firmware box, for the reports
    std::string logHistoryFolder;    // production-information mode; "" derives it from the settings
    int portMode = 1;
};

// The engineering fields taken at every Start.
struct EngineeringValues {
    uint8_t start = 0;
    uint8_t next = 0;
    uint16_t total = 0;
};

class Station {
public:
    Station(const StationDevices& devices, const StationSetup& setup);
    ~Station();  // stops without a time limit
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Hooks, set before start() or the first pass; the objects must outlive the station.
    // reports: production-information mode; the yield then shows the order's summary.
    void setReports(StationReports* reports);
    // handler: the link of AUTO_HANDLER = 1. The station answers its messages on a thread of
    // its own once started; closing the handler at exit is the front end's.
    void setHandlerLink(HandlerLink* handler);
    void setLlfRunner(LlfRunner runner);
    // events: every attach, run start, stage, run end and removal as it happens (StationEvents.h).
    void setEventSink(StationEventSink* events);

    // Starts the scan thread. False when it runs already or the station has stopped.
    bool start();
    // One scan pass on the caller's thread, for a front end that paces the passes itself. False
    // (nothing done) while the scan thread runs or after stop().
    bool scanPass();

    // Start: the run folders outside production-information mode, the engineering values, and
    // the start request the next pass consumes.
    void pressStart(const EngineeringValues& values = {});
    void setAutoLlf(bool on);
    bool autoLlf() const;
    // 1 or 2; false for another value.
    bool setPortMode(int mode);
    int portMode() const;
    void setSelectedConfigPath(std::string path);
    void setFirmwareText(std::string text);

    // Waits until no port has a worker; false when timeout passed first.
    bool waitForWorkers(std::chrono::milliseconds timeout);
    // Any port's run in progress: Setting, Info and Exit are refused meanwhile.
    bool anyInTest() const;

    // Stops the scan, asks the runs to end, ends the open questions and waits up to wait for
    // every worker. True when all threads were joined and every open handle closed; false when
    // workers still run (call again to wait longer; the destructor waits for them). May be
    // called from any thread, also while a scanPass() on another one waits in a question.
    bool stop(std::chrono::milliseconds wait);
    bool stopped() const { return stopped_; }

    PortBoxSnapshot box(int port) const;
    PortRunRecord result(int port) const;
    std::array<PortRunRecord, kPortCount> results() const;
    // Every run of the session that has ended, from the from-th on, in the order they ended.
    std::vector<PortRunRecord> runHistory(size_t from = 0) const;
    YieldSnapshot yield() const;
    YieldCounters& yieldCounters() { return core_.yield; }

    SharedConfig& config() { return config_; }
    StationContext& context() { return context_; }
    // The port device table, for a handler link built around this station.
    PortPresenceTable& presenceTable() { return core_.presence; }
    // For inspection once the workers are idle.
    const StationCore& core() const { return core_; }
    // The engineering tools reach the port slots, the presence table and the transport through
    // the core, and only while no port is in test.
    StationCore& core() { return core_; }
    UsbTopology topology() const { return scan_.topology(); }

private:
    void requestStop();
    void serviceHandler();

    StopGate gate_;
    GatedScsiBackend scsi_;
    GatedClock clock_;
    GatedUi ui_;
    StationContext context_;
    SharedConfig config_;
    Transport transport_;
    StationCore core_;
    AutoScan scan_;

    std::mutex lifeMutex_;  // start, scanPass and stop
    std::thread scanThread_;
    std::thread handlerThread_;
    std::atomic<bool> handlerStop_{false};
    std::atomic<bool> stopped_{false};
};

}  // namespace nalor
