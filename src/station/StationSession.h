#pragma once
// One station as a front end sees it: start-up on a station folder (single instance, settings,
// folders, configuration list and selection, production information), then the station itself
// with its reports and handler link, its state as snapshots and its commands. nalor-cli run,
// the window and the tests drive a station through this and nothing else.
//
// Paths are resolved against the station folder; the process's working directory is never
// changed.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/ProductionInfo.h"
#include "config/SharedConfig.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/ScsiBackend.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"
#include "station/PortBox.h"
#include "station/PortRunRecords.h"
#include "station/Station.h"
#include "station/StationEvents.h"
#include "station/StationStartup.h"
#include "station/YieldCounters.h"
#include "usb/UsbEnumeration.h"
#include "usb/UsbTree.h"

namespace nalor {

class HandlerLink;
class ResultsWriter;
class StationReports;
class StationResultsFeed;

struct SessionOptions {
    std::string stationFolder;  // "" = the current directory
    int portMode = 0;           // 1 or 2; 0: USB_HUB decides (2 when set, else 1)
    bool startAtOnce = false;   // Start is pressed right away: the run folders are made now
    // Follows the ports' events from begin() on; must outlive the session. nullptr: none.
    StationEventSink* events = nullptr;
    // Production-information mode (UI_MODE = 1) needs the operator's order data; the other mode
    // refuses it.
    bool orderGiven = false;
    ProductionInfo order;
    // Where every ended drive's record goes (ResultsWriter.h): "" none, a SQLite file (relative
    // to the station folder), or a postgresql:// URL, with the station folder's "results.sqlite"
    // as the outbox the records wait in until the server has them.
    std::string results;
    // The settings' RESULTS key, when it is set, stands in for results ("none": no database).
    bool resultsFromSettings = false;
};

// Everything a view shows, taken at one moment.
struct StationSnapshot {
    std::array<PortBoxSnapshot, kPortCount> boxes;
    std::array<PortRunRecord, kPortCount> results;
    std::array<bool, kPortCount> present{};  // a drive is on the port
    std::array<bool, kPortCount> running{};  // the port's worker thread lives
    bool anyInTest = false;
    YieldSnapshot yield;
};

class StationSession {
public:
    // What the session talks through; all of it must outlive the session.
    StationSession(Clock& clock, TraceSink& trace, UiPort& ui);
    ~StationSession();  // stops the station without a time limit and closes the handler link
    StationSession(const StationSession&) = delete;
    StationSession& operator=(const StationSession&) = delete;

    // Start-up on the station folder. Empty on success, otherwise what the operator must fix;
    // among it, a station that cannot keep the records of its runs (StationRecordsProblem:
    // the folders are made now when Start is pressed at once, otherwise judged as they are).
    std::string open(const SessionOptions& options);
    // The station on these drives, with its reports and, with AUTO_HANDLER = 1, the handler link
    // (the handler program is started from the station folder or PATH). Empty on success.
    // notices receives what the operator should know but that does not stop the station. The
    // records check of open() is made again first.
    std::string begin(UsbTree& tree, ScsiBackend& scsi, std::vector<std::string>& notices);

    // Start-up's results: paths, settings, title, firmware box, configuration list.
    const StationStartupState& startup() const { return startup_; }
    int portMode() const { return portMode_; }
    ProductionConfig config() const { return config_.snapshot(); }

    // After begin(): the running station and its hooks.
    Station& station() { return *station_; }
    const Station& station() const { return *station_; }
    HandlerLink* handler() { return handler_.get(); }

    // Start: the drives present now are started by the next scan pass. False when no drive is
    // present (Start is pressed all the same, so a drive plugged in before that pass runs).
    // Refused, and false, when the station cannot keep the records of the runs
    // (StationRecordsProblem, the folders made first): no drive starts, and refused (when
    // given) says which folder and why; it is emptied when Start is pressed.
    bool pressStart(const EngineeringValues& values = {}, std::string* refused = nullptr);
    // 1 or 2 (see kPortModePc); refused with the reason when USB_HUB fixes the mode at 2 or
    // the value is neither. Empty on success.
    std::string setPortMode(int mode);
    // Another configuration of the list, by file name; refused while a port is in test (the
    // runs keep the copy they started with either way). Empty on success.
    std::string selectConfiguration(const std::string& fileName);
    // Another configuration folder (Browse): the folder (made absolute) is written back as
    // CONFIG_FILE_PATH, its list read with the usual selection (CONFIG_FILE_NAME written back)
    // and the selection loaded, as at start-up. Refused while a port is in test, and for a
    // folder that does not exist or holds no configuration; nothing changes then. Empty on
    // success.
    std::string changeConfigFolder(const std::string& folder);
    // After the settings dialog saved: with folderChanged (Save As) the folder becomes the
    // configuration folder and fileName the configuration name (both written back) and the list
    // is read again; then the first entry whose name begins with fileName (case-insensitive) is
    // selected and loaded. Refused while a port is in test. Empty on success.
    std::string reloadAfterSettings(const std::string& folder, const std::string& fileName, bool folderChanged);
    // Ends the scan, the prompts, the runs and the handler link; see Station::stop.
    bool stop(std::chrono::milliseconds wait);

    StationSnapshot snapshot() const;

    // After begin(): the results writer, nullptr when the session keeps no results database.
    ResultsWriter* results() { return results_.get(); }

private:
    std::string openResults(std::vector<std::string>& notices);

    std::string setupError(const std::string& text);
    // The running station (if any) takes the loaded configuration, its path and firmware text;
    // the runs in progress keep the copy they started with.
    void giveStationTheSelection();

    Clock& clock_;
    TraceSink& trace_;
    UiPort& ui_;
    InstanceLock lock_;
    StationStartupState startup_;
    SharedConfig config_;
    int portMode_ = kPortModePc;
    StationEventSink* events_ = nullptr;
    std::string resultsTarget_;
    // Declared before the station: they outlive its workers.
    std::unique_ptr<ResultsWriter> results_;
    std::unique_ptr<StationResultsFeed> resultsFeed_;
    std::unique_ptr<StationReports> reports_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<HandlerLink> handler_;
};

}  // namespace nalor
