#pragma once
// Station-wide values an LLF run reads or writes, in one object instead of globals. Values read
// during runs are set before the workers start; values runs write for the reports are kept
// under a lock (the last writer wins, as every port of one station has the same flash).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "config/StationSettings.h"
#include "llf/SlcTable.h"
#include "platform/UiPort.h"
#include "config/ProductionInfo.h"
#include "config/SharedConfig.h"
#include "transport/Transport.h"

namespace nalor {

// Values the runs leave for the information report.
class RunReportValues {
public:
    struct Snapshot {
        std::string controllerType;      // "QZ7150_%x" with the ROM version
        std::string flashParamFileName;  // the configuration's INI_FILENAME
        std::string makerCode;           // first two characters of the flash ID text
        std::string flashIdText;         // "%02X " per ID byte
        uint32_t maxLba = 0;
        uint16_t blocksPerPackage = 0;
        uint32_t pageSize = 0;
        uint32_t pagesPerBlock = 0;
    };
    template <typename Update>
    void update(Update&& change) {
        std::lock_guard lock(mutex_);
        change(values_);
    }
    Snapshot snapshot() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    Snapshot values_;
};

struct StationContext {
    StationSettings settings;        // read-only while runs go on
    // Relative paths of the configuration (code, parameter and pattern files, ODBT files) are
    // taken from here; empty: from the current directory. Read-only while runs go on.
    std::string stationFolder;
    std::string stationVersionText;  // logged as the MP version
    ProductionInfo productionInfo;   // read-only while runs go on
    ControllerState controller;      // identified ROM and mailbox, set by the first identification
    std::atomic<uint8_t> skipStart{0};
    std::atomic<uint8_t> skipNext{0};
    std::atomic<uint8_t> abortRequest{0};  // 1 stops running LLFs at their checkpoints
    RunReportValues report;
    SlcTable slcTable;  // the SLC table drives receive, and the erase-endurance value
    // The station's configuration: runs take their serial number from it (one atomic step).
    // Null only in tests that never reach the system-area content.
    SharedConfig* sharedConfig = nullptr;
};

// What a run talks through: the drive transport, the person at the station, the station values.
struct LlfEnv {
    Transport& transport;
    UiPort& ui;
    StationContext& station;
};

}  // namespace nalor
