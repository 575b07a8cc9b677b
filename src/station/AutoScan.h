#pragma once
// The scan cycle: every 1501 ms one pass enumerates the USB tree, ties the port boxes to
// physical ports, follows drives arriving, becoming ready and leaving, blinks the indicator of
// a drive that is not ready, asks for the serial number of a drive that became ready, and
// starts the port workers when Start was pressed or Auto LLF is on.
//
// A pass runs on the scan thread (run()) or, with no scan thread, on the caller's (runPass()),
// never on two threads at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "station/StationCore.h"
#include "usb/HubInfo.h"
#include "usb/UsbTree.h"

namespace nalor {

inline constexpr uint32_t kScanIntervalMs = 1501;
// The longest the scan thread sleeps before it looks at the stop request again.
inline constexpr uint32_t kScanStopCheckMs = 100;

class AutoScan {
public:
    AutoScan(StationCore& core, UsbTree& tree);
    AutoScan(const AutoScan&) = delete;
    AutoScan& operator=(const AutoScan&) = delete;

    // One pass, steps 1 to 6.
    void runPass();
    // The thread's loop: a pass, then 1501 ms, until the stop request; then "[AutoScan] Stop".
    void run();

    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

    // 1 = the computer's own ports, 2 = ports of external hubs; the next pass notices a change.
    void setPortMode(int mode) { portMode_ = mode; }
    int portMode() const { return portMode_; }
    // Start: consumed by the next pass.
    void requestStart() { startRequest_ = true; }
    bool startRequested() const { return startRequest_; }
    void setAutoLlf(bool on) { autoLlf_ = on; }
    bool autoLlf() const { return autoLlf_; }

    // A copy of the hub table of the last pass.
    UsbTopology topology() const;

private:
    void applyPortModeChange(int mode);
    void titlesPcPorts();
    void titlesHubPorts();
    void adoptTopologyIfChanged(int changes);
    void updatePortStates();
    void presentPort(int port);
    void absentPort(int port);
    void askSerial(int port);
    void startWorkers();

    StationCore& core_;
    UsbTree& tree_;
    std::string startRefusal_;  // the last reason a start was refused, traced once
    std::atomic<bool> stop_{false};
    std::atomic<bool> startRequest_{false};
    std::atomic<bool> autoLlf_{false};
    std::atomic<int> portMode_{1};

    mutable std::mutex passMutex_;  // one pass at a time; guards everything below
    int previousPortMode_ = -1;
    std::unique_ptr<UsbTopology> topology_;  // gHubInfo and its counters
    std::unique_ptr<HubInfoTable> seen_;     // the hub table copy of the last change
};

}  // namespace nalor
