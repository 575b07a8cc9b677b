/*
 * Takes one station from its folder to a running state. open() claims the folder and reads the
 * settings. It checks that the order data and UI_MODE agree, fixes the port mode, loads the
 * configuration list and selection, and checks the record folders. begin() then builds the
 * reports, the results writer and feed, the Station and, with AUTO_HANDLER = 1, the handler link.
 * Events go from the station into the results feed, which passes them to the caller's sink, or
 * straight to that sink when no results are kept. Each configuration command is refused while a
 * port is in test; otherwise it reloads into config_ and then gives the result to a running
 * station.
 */
#include "station/StationSession.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/SerialNumbers.h"
#include "platform/FixedText.h"
#include "platform/PathJoin.h"
#include "platform/ProcessSpawn.h"
#include "platform/ProgramVersion.h"
#include "records/ResultsWriter.h"
#include "records/StationReports.h"
#include "station/HandlerLink.h"
#include "station/StationResultsFeed.h"

namespace nalor {

namespace fs = std::filesystem;

namespace {

// Copies start-up's state into what the Station is built from. The configuration goes in as a
// snapshot, so later reloads reach the station only through giveStationTheSelection.
StationSetup MakeSetup(const StationStartupState& st, const SharedConfig& config, int portMode) {
    StationSetup setup;
    setup.settings = st.settings;
    setup.paths = st.paths;
    setup.productionInfo = st.productionInfo;
    setup.stationVersionText = st.stationTitle;
    setup.config = config.snapshot();
    setup.selectedConfigPath = st.selectedConfigPath;
    setup.firmwareText = st.firmwareVersionText;
    setup.logHistoryFolder = st.logHistoryFolder;
    setup.portMode = portMode;
    return setup;
}

// Turns an OS error number, such as the handler link's open code, into the system's message text.
std::string SystemErrorText(int code) { return std::error_code(code, std::system_category()).message(); }

// Gives the host name, or empty when it cannot be read. The zeroed buffer and the size one short
// of it keep the text terminated even when gethostname truncates without a NUL.
std::string HostName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

// Builds the session facts stamped on each results entry. A fresh id is drawn on every call.
ResultsSession MakeResultsSession(const StationStartupState& st, const ProductionConfig& config, int64_t nowMs) {
    ResultsSession s;
    s.id = NewResultsId();
    s.host = HostName();
    // An empty station id in the settings falls back to the host name.
    s.stationId = st.settings.stationId.empty() ? s.host : st.settings.stationId;
    s.programVersion = kProgramVersion;
    s.stationFolder = st.paths.workingFolder;
    s.configFile = st.selectedConfigPath;
    s.configHash = FileHashText(ResolvePath(st.paths.workingFolder, st.selectedConfigPath));
    // The configuration's fixed char fields are read with strnlen, so a field filled to its end
    // without a NUL still gives a bounded string.
    const std::string llfPath(config.llfPath, strnlen(config.llfPath, sizeof config.llfPath));
    const std::string llfName(config.llfFileName, strnlen(config.llfFileName, sizeof config.llfFileName));
    // With an empty path the code file is the bare name; otherwise path and name are joined.
    s.codeFile = llfPath.empty() ? llfName : JoinPath(llfPath, llfName);
    s.ramCodeVersion = st.firmwareVersionText;
    s.workOrder = st.productionInfo.workOrder;
    s.bom = st.productionInfo.bom;
    s.weeklyCode = st.productionInfo.weeklyCode;
    s.pcId = st.productionInfo.pcId;
    s.startedAtMs = nowMs;
    return s;
}

}  // namespace

StationSession::StationSession(Clock& clock, TraceSink& trace, UiPort& ui) : clock_(clock), trace_(trace), ui_(ui) {}

// The station is stopped first and without a time limit, so its workers are done before the link
// it was given is closed.
StationSession::~StationSession() {
    if (station_) station_->stop(std::chrono::milliseconds::max());
    if (handler_) handler_->close();
}

std::string StationSession::open(const SessionOptions& o) {
    // An empty folder means the current directory. The sink and the caller's target are stored
    // first; the settings' RESULTS key may replace the target further down.
    const std::string folder = o.stationFolder.empty() ? "." : o.stationFolder;
    events_ = o.events;
    resultsTarget_ = o.results;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return "the station folder '" + folder + "' is not a folder";

    // The lock is kept in lock_. A second instance or a failed lock ends open() before any setting
    // is read.
    switch (EnsureSingleInstance(ui_, lock_, folder)) {
        case StartupStatus::Ok: break;
        case StartupStatus::SecondInstance: return "another station runs on '" + folder + "'";
        default: return "cannot lock the station folder: " + lock_.error();
    }
    StationStartupState& st = startup_;
    if (ReadStartupSettings(trace_, folder, clock_.localTime(), st) != StartupStatus::Ok)
        return "the station folder's paths do not fit (" + std::to_string(kPathSize - 1) + " characters at most)";

    // Only a set key counts: "none" turns results off, and any other text replaces the caller's
    // target.
    if (o.resultsFromSettings && !st.settings.results.empty())
        resultsTarget_ = st.settings.results == "none" ? std::string() : st.settings.results;

    // Order data and UI_MODE must agree both ways: UI_MODE without order data is refused, and so
    // is order data without UI_MODE.
    const bool uiMode = st.settings.uiMode != 0;
    if (uiMode && !o.orderGiven)
        return "the station is in production-information mode (UI_MODE): give the work order, BOM and weekly code";
    if (!uiMode && o.orderGiven)
        return "a work order, BOM and weekly code need production-information mode (UI_MODE=1)";
    // An explicit port mode wins. Otherwise a set USB_HUB gives hub-only (2) and an unset one
    // gives PC (1). setPortMode still refuses 1 when USB_HUB is set.
    if (std::string refused = setPortMode(o.portMode != 0 ? o.portMode : st.settings.usbHub != 0 ? kPortModeHubOnly
                                                                                                 : kPortModePc);
        !refused.empty())
        return refused;

    // An empty list stops start-up. The DRAM fields are set on config_ before the load, and the
    // load starts from config_'s snapshot.
    if (RefreshConfigList(trace_, st, config_) == 0)
        return "no configuration file (*.cfg) in " + std::string(st.paths.configFolder);
    ApplyAsicDramFile(st, config_);
    if (!LoadSelection(trace_, st, config_))
        return "the configuration '" + st.selectedConfigPath + "' cannot be loaded";

    if (uiMode) {
        // Only the work order, BOM and weekly code are taken from the caller. The cleared PC id is
        // not copied, so start-up's own id stays.
        ProductionInfo order = o.order;
        order.pcId.clear();
        std::string error;
        if (!CheckProductionInfo(order, error)) return error;
        SetUpProductionInfo(ui_, trace_, order, st, config_);
    } else if (o.startAtOnce) {
        // When Start is pressed at once the run folders are needed now, so the records check below
        // is run with creation on and judges them as made.
        CreateRunFolders(st);
    }
    // No drive is formatted by a station that would lose its record.
    return StationRecordsProblem(st, config_.snapshot(), uiMode || o.startAtOnce);
}

std::string StationSession::begin(UsbTree& tree, ScsiBackend& scsi, std::vector<std::string>& notices) {
    // A session holds one station; a second begin() is refused rather than replacing the running
    // one.
    if (station_) return "the station runs already";
    const StationStartupState& st = startup_;
    // The folders may have changed since start-up.
    if (std::string problem = StationRecordsProblem(st, config_.snapshot(), false); !problem.empty()) return problem;
    // Reports of production-information mode; they outlive the station.
    if (st.settings.uiMode != 0) {
        StationContext values;
        values.stationVersionText = st.stationTitle;
        values.productionInfo = st.productionInfo;
        reports_ = std::make_unique<StationReports>(
            clock_, MakeReportPaths(st.orderFolder, st.productionInfo.workOrder, st.paths.workingFolder),
            MakeOrderValues(values, config_.snapshot().testMode));
        // A failed Open only warns the operator; the station still begins.
        if (!reports_->Open()) ui_.messageBox("the order's reports cannot all be created", "Nalor", MessageIcon::Error);
    }

    // Results are opened before the station is built, so the feed exists to be attached and sits
    // in the event path from the first event.
    if (std::string problem = openResults(notices); !problem.empty()) return problem;

    station_ = std::make_unique<Station>(StationDevices{tree, scsi, clock_, trace_, ui_}, MakeSetup(st, config_, portMode_));
    if (reports_) station_->setReports(reports_.get());
    // With a feed, events pass from the station to the feed and then to the caller's sink, which
    // the feed was given as next. Without a feed, the station sends them to the caller's sink
    // directly.
    if (resultsFeed_) {
        resultsFeed_->attach(station_.get());
        station_->setEventSink(resultsFeed_.get());
    } else {
        station_->setEventSink(events_);
    }
    // AUTO_HANDLER = 1: the handler starts the ports and collects their results over the link.
    if (st.settings.autoHandler == 1) {
        // The link reads the station's presence table. A failed open discards the link and ends
        // begin() with the system's text for the code.
        handler_ = std::make_unique<HandlerLink>(trace_, clock_, station_->presenceTable());
        if (int rc = handler_->open(); rc != 0) {
            handler_.reset();
            return "the handler link cannot be opened: " + SystemErrorText(rc);
        }
        station_->setHandlerLink(handler_.get());
        // The program in the station folder is preferred; when FindProgram finds none there, the
        // bare name is passed on. A program that does not start is only a notice, since a handler
        // may still connect on the socket folder.
        const std::string local = JoinPath(st.paths.workingFolder, kHandlerProgramName);
        const std::string program = FindProgram(local).empty() ? std::string(kHandlerProgramName) : local;
        if (handler_->startHandlerProgram(program) != 0)
            notices.push_back("no handler program started; waiting for a handler on " + handler_->socketFolder());
    }
    return {};
}

std::string StationSession::openResults(std::vector<std::string>& notices) {
    // With no target there is no writer and no feed, so begin() routes events straight to the
    // caller's sink.
    if (resultsTarget_.empty()) return {};
    const StationStartupState& st = startup_;
    ResultsTarget target;
    // A PostgreSQL URL needs a build with that support, and its records go first to the local
    // results file in the station folder, which serves as the outbox. Any other text is a SQLite
    // file resolved against the station folder.
    if (IsPostgresUrl(resultsTarget_)) {
        if (!PostgresSupported()) return "the results database '" + resultsTarget_ + "': this build has no PostgreSQL support";
        target.serverUrl = resultsTarget_;
        target.localPath = JoinPath(st.paths.workingFolder, kResultsFileName);
    } else {
        target.localPath = ResolvePath(st.paths.workingFolder, resultsTarget_);
    }
    std::string error;
    results_ = ResultsWriter::Open(target, error);
    if (!results_) return error;
    // The server is tried once, for up to 3 seconds. Not reaching it is a notice rather than a
    // refusal, because the records wait in the local file.
    if (!target.serverUrl.empty() && !results_->flushServer(std::chrono::milliseconds(3000)))
        notices.push_back("the results server cannot be reached now (" + results_->lastError() +
                          "); the records wait in " + target.localPath + " until it can");
    // The session facts are taken now, from the configuration as currently loaded and with the
    // clock's epoch time as the start.
    resultsFeed_ = std::make_unique<StationResultsFeed>(
        *results_, MakeResultsSession(st, config_.snapshot(), clock_.epochMs()), events_);
    return {};
}

bool StationSession::pressStart(const EngineeringValues& values, std::string* refused) {
    // refused is emptied up front, so a press that goes through leaves it empty.
    if (refused != nullptr) refused->clear();
    // Here the record folders are created before they are judged. A refusal is traced and stops
    // the press before the station is touched.
    if (std::string problem = StationRecordsProblem(startup_, config_.snapshot(), true); !problem.empty()) {
        NALOR_TRACE(trace_, "[Start] refused: %s\n", problem.c_str());
        if (refused != nullptr) *refused = std::move(problem);
        return false;
    }
    // A base serial that cannot give the next drive a serial of its own starts nothing.
    if (std::string problem = BaseSerialRefusal(station_->config().snapshot()); !problem.empty()) {
        NALOR_TRACE(trace_, "[Start] refused: %s\n", problem.c_str());
        if (refused != nullptr) *refused = std::move(problem);
        return false;
    }
    bool any = false;
    // Presence is read before the press, and the press happens even with no drive. The return
    // value only says whether a drive was present at that moment.
    for (int i = 0; i < kPortCount; ++i) any = any || station_->presenceTable()[size_t(i)].present.load() != 0;
    station_->pressStart(values);
    return any;
}

std::string StationSession::setPortMode(int mode) {
    // The value is checked before USB_HUB: 3 is refused as out of range, and 1 with USB_HUB set is
    // refused as fixed by the hub.
    if (mode != kPortModePc && mode != kPortModeHubOnly) return "the port mode is 1 or 2";
    if (startup_.settings.usbHub != 0 && mode != kPortModeHubOnly) return "USB_HUB is set: the port mode is 2";
    portMode_ = mode;
    // The mode is stored for a later begin() and is also given to a running station.
    if (station_) station_->setPortMode(mode);
    return {};
}

std::string StationSession::selectConfiguration(const std::string& fileName) {
    if (station_ && station_->anyInTest()) return "a port is in test: the configuration stays as it is";
    StationStartupState& st = startup_;
    // The name must match a listed file exactly, case included; an unknown name leaves the
    // selection as it was.
    size_t index = 0;
    while (index < st.configFiles.size() && st.configFiles[index] != fileName) ++index;
    if (index == st.configFiles.size()) return "no configuration '" + fileName + "' in " + std::string(st.paths.configFolder);
    st.selectedConfig = int(index);
    if (!LoadSelection(trace_, st, config_)) return "the configuration '" + fileName + "' cannot be loaded";
    giveStationTheSelection();
    return {};
}

std::string StationSession::changeConfigFolder(const std::string& folder) {
    if (station_ && station_->anyInTest()) return "a port is in test: the configuration stays as it is";
    std::error_code ec;
    // A relative folder is taken from the station folder; the absolute, normalised form is what
    // gets stored.
    const fs::path absolute = fs::absolute(ResolvePath(startup_.paths.workingFolder, folder), ec);
    if (ec || !fs::is_directory(absolute, ec)) return "'" + folder + "' is not a folder";
    // All changes go to copies (next and trial) until the new folder is known to hold a
    // configuration. The quiet trace and writeName false keep this trial from logging or writing
    // the settings file.
    StationStartupState next = startup_;
    if (!CopyField(next.paths.configFolder, absolute.lexically_normal().string()))
        return "the folder's path is too long (" + std::to_string(kPathSize - 1) + " characters at most)";
    // The list is read into a copy first: a folder without configurations changes nothing.
    SharedConfig trial(config_.snapshot());
    NullTrace quiet;
    if (RefreshConfigList(quiet, next, trial, false) == 0)
        return "no configuration file (*.cfg) in " + absolute.string();
    // Committed: CONFIG_FILE_PATH is written, and a failed write is only traced. The list is then
    // read again for real into config_.
    startup_ = std::move(next);
    int error = 0;
    if (!WriteConfigFolderSetting(startup_.paths, &error))
        NALOR_TRACE(trace_, "[Browse] CONFIG_FILE_PATH cannot be written: %d\n", error);
    RefreshConfigList(trace_, startup_, config_);
    ApplyAsicDramFile(startup_, config_);
    if (!LoadSelection(trace_, startup_, config_))
        return "the configuration '" + startup_.selectedConfigPath + "' cannot be loaded";
    giveStationTheSelection();
    return {};
}

std::string StationSession::reloadAfterSettings(const std::string& folder, const std::string& fileName,
                                                bool folderChanged) {
    // Same guard as the other configuration commands, checked before any path is touched.
    if (station_ && station_->anyInTest()) return "a port is in test: the configuration stays as it is";
    StationStartupState& st = startup_;
    if (folderChanged) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(ResolvePath(st.paths.workingFolder, folder), ec);
        // The paths are edited in a copy, so a folder or name that is too long changes nothing.
        // Putting fileName into configFileName lets the list refresh select an exact match.
        StationPaths next = st.paths;
        if (ec || !CopyField(next.configFolder, absolute.lexically_normal().string()) ||
            !CopyField(next.configFileName, fileName))
            return "the configuration path is too long (" + std::to_string(kPathSize - 1) + " characters at most)";
        st.paths = next;
        int error = 0;
        if (!WriteConfigFolderSetting(st.paths, &error))
            NALOR_TRACE(trace_, "[Setting] CONFIG_FILE_PATH cannot be written: %d\n", error);
        NALOR_TRACE(trace_, "\nCurrent Config File Folder changeed to:\n%s\n", st.paths.configFolder);
        RefreshConfigList(trace_, st, config_);
    }
    // A case-insensitive prefix test: "line2" matches "LINE2_A.cfg" but not "LINE.cfg", and an
    // empty fileName matches the first entry.
    auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    auto startsWith = [&](const std::string& name) {
        if (name.size() < fileName.size()) return false;
        for (size_t i = 0; i < fileName.size(); ++i)
            if (lower(name[i]) != lower(fileName[i])) return false;
        return true;
    };
    const auto found = std::find_if(st.configFiles.begin(), st.configFiles.end(), startsWith);
    // With no match the previous selection stays. Only a selection still below zero, from an empty
    // list, is refused.
    if (found != st.configFiles.end()) st.selectedConfig = int(found - st.configFiles.begin());
    if (st.selectedConfig < 0) return "no configuration file (*.cfg) in " + std::string(st.paths.configFolder);
    if (!LoadSelection(trace_, st, config_))
        return "the configuration '" + st.selectedConfigPath + "' cannot be loaded";
    giveStationTheSelection();
    return {};
}

void StationSession::giveStationTheSelection() {
    // Before begin() there is no station, and the selection lives only in config_ and startup_.
    if (!station_) return;
    station_->config().replace(config_.snapshot());
    station_->setSelectedConfigPath(startup_.selectedConfigPath);
    station_->setFirmwareText(startup_.firmwareVersionText);
}

bool StationSession::stop(std::chrono::milliseconds wait) {
    if (!station_) return true;
    // The handler link is closed only when the station stopped within wait; otherwise it stays
    // open and false is returned.
    const bool stopped = station_->stop(wait);
    if (stopped && handler_) handler_->close();
    return stopped;
}

StationSnapshot StationSession::snapshot() const {
    StationSnapshot s;
    // Before begin() the snapshot holds only defaults, with nothing present or running.
    if (!station_) return s;
    // Each port's box, presence and worker state are read in turn, followed by the station-wide
    // results, test flag and yield.
    for (int i = 0; i < kPortCount; ++i) {
        const size_t p = size_t(i);
        s.boxes[p] = station_->box(i);
        s.present[p] = station_->core().presence[p].present.load() != 0;
        s.running[p] = station_->core().threads.active(i);
    }
    s.results = station_->results();
    s.anyInTest = station_->anyInTest();
    s.yield = station_->yield();
    return s;
}

}  // namespace nalor
