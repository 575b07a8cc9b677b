/*
 * Builds the station from its devices and setup and runs its threads. The SCSI backend, clock and
 * UI are wrapped in gated versions that share one stop gate, so closing the gate ends their waits.
 * start() puts the scan, and a handler service loop, on threads of their own. stop() requests the
 * end, joins those threads, waits for and joins the port workers, and only then closes the port
 * handles. lifeMutex_ serialises start, scanPass and stop.
 */
#include "station/Station.h"

#include <system_error>
#include <utility>

#include "records/StationReports.h"
#include "station/HandlerLink.h"
#include "transport/DeviceAccess.h"
#include "usb/UsbEnumeration.h"

namespace nalor {
namespace {

// The handler loop rereads handlerStop_ at least this often, so a stop reaches it within about 100
// ms.
constexpr int kHandlerWaitMs = 100;
// Longer than any run; the destructor then joins without limit anyway.
constexpr std::chrono::hours kNoLimit{24};

}  // namespace

// Members are built in declaration order: gate_ comes before the wrappers that bind to it, and
// context_ before transport_, which binds to context_.controller.
Station::Station(const StationDevices& devices, const StationSetup& setup)
    : scsi_(devices.scsi, gate_),
      clock_(devices.clock, gate_),
      ui_(devices.ui, gate_),
      config_(setup.config),
      transport_{scsi_, devices.trace, clock_, context_.controller},
      core_(transport_, ui_, context_, config_),
      scan_(core_, devices.tree) {
    context_.settings = setup.settings;
    context_.stationFolder = setup.paths.workingFolder;
    context_.stationVersionText = setup.stationVersionText;
    context_.productionInfo = setup.productionInfo;
    context_.sharedConfig = &config_;
    core_.paths = setup.paths;
    core_.logHistoryFolder = setup.logHistoryFolder;
    // An empty selected path falls back to the configuration's own path.
    core_.setSelectedConfigPath(setup.selectedConfigPath.empty() ? std::string(setup.config.ownPath)
                                                                 : setup.selectedConfigPath);
    core_.setFirmwareText(setup.firmwareText);
    // Gives each slot its own index, 0 to 15.
    for (int i = 0; i < kPortCount; ++i) core_.slots[size_t(i)].portIndex = i;
    // A mode other than PC or hub-only is refused here, and the scan keeps the mode it already
    // had.
    setPortMode(setup.portMode);
}

Station::~Station() {
    // A false result means workers still ran after the long wait; joinAll then waits for them
    // without limit.
    if (!stop(kNoLimit)) core_.threads.joinAll();
}

void Station::setReports(StationReports* reports) {
    core_.reports = reports;
    // The yield shows the order's summary only in production-information mode, that is, when
    // uiMode is nonzero.
    if (reports != nullptr && context_.settings.uiMode != 0)
        core_.yield.SetSummarySource(true, reports->paths().summaryFile);
}

void Station::setHandlerLink(HandlerLink* handler) { core_.handler = handler; }

void Station::setEventSink(StationEventSink* events) { core_.events = events; }

std::vector<PortRunRecord> Station::runHistory(size_t from) const { return core_.records.history(from); }

void Station::setLlfRunner(LlfRunner runner) {
    // An empty runner is ignored, so the default LlfRun runner stays in place.
    if (runner) core_.runLlf = std::move(runner);
}

bool Station::start() {
    std::lock_guard life(lifeMutex_);
    // Once stopping is set it is never cleared here, so a stopped station cannot be started again.
    if (core_.stopping || scanThread_.joinable()) return false;
    try {
        scanThread_ = std::thread([this] { scan_.run(); });
        if (core_.handler != nullptr) handlerThread_ = std::thread([this] { serviceHandler(); });
    } catch (const std::system_error&) {
        NALOR_TRACE(transport_.trace, "[Station] the scan thread cannot be started\n");
        scan_.requestStop();
        handlerStop_ = true;
        if (scanThread_.joinable()) scanThread_.join();
        return false;
    }
    return true;
}

bool Station::scanPass() {
    std::lock_guard life(lifeMutex_);
    if (core_.stopping || scanThread_.joinable()) return false;
    // The pass runs under the lock, which is why stop() makes its request before taking it.
    scan_.runPass();
    return true;
}

void Station::pressStart(const EngineeringValues& values) {
    PrepareStart(core_);
    context_.skipStart = values.start;
    context_.skipNext = values.next;
    scan_.requestStart();
}

void Station::setAutoLlf(bool on) { scan_.setAutoLlf(on); }
bool Station::autoLlf() const { return scan_.autoLlf(); }

bool Station::setPortMode(int mode) {
    // Only the PC and hub-only modes are accepted.
    if (mode != kPortModePc && mode != kPortModeHubOnly) return false;
    scan_.setPortMode(mode);
    return true;
}

int Station::portMode() const { return scan_.portMode(); }
void Station::setSelectedConfigPath(std::string path) { core_.setSelectedConfigPath(std::move(path)); }
void Station::setFirmwareText(std::string text) { core_.setFirmwareText(std::move(text)); }

bool Station::waitForWorkers(std::chrono::milliseconds timeout) { return core_.threads.waitIdle(timeout); }
bool Station::anyInTest() const { return core_.anyInTest(); }

void Station::requestStop() {
    core_.stopping = true;
    scan_.requestStop();
    // A nonzero abortRequest is what running LLFs see at their abort checkpoints.
    context_.abortRequest = 1;
    // Also ends the questions the scan and the workers wait in.
    gate_.close();
    handlerStop_ = true;
}

bool Station::stop(std::chrono::milliseconds wait) {
    // Before the lock: a scanPass() holds it for its whole pass, which may wait in a question.
    requestStop();
    std::lock_guard life(lifeMutex_);
    // On a second call the threads are already joined, so only the wait for the workers repeats.
    if (!stopped_) {
        // The scan ends within one pass.
        if (scanThread_.joinable()) scanThread_.join();
        if (handlerThread_.joinable()) handlerThread_.join();
        stopped_ = true;
    }
    // Returning here leaves every handle open; a later call waits again and closes them.
    if (!core_.threads.waitIdle(wait)) return false;
    core_.threads.joinAll();
    // Handles are closed only after every worker is joined, so no running worker is left holding a
    // closed handle.
    for (PortSlot& slot : core_.slots) {
        if (slot.deviceHandle != kInvalidHandle) CloseDevice(transport_, slot.deviceHandle);
    }
    return true;
}

PortBoxSnapshot Station::box(int port) const {
    // An out-of-range port gets an empty snapshot instead of an array access.
    if (port < 0 || port >= kPortCount) return {};
    return core_.boxes[size_t(port)].snapshot();
}

PortRunRecord Station::result(int port) const { return core_.records.get(port); }
std::array<PortRunRecord, kPortCount> Station::results() const { return core_.records.all(); }
YieldSnapshot Station::yield() const { return core_.yield.Snapshot(); }

void Station::serviceHandler() {
    // Each wait ends after at most kHandlerWaitMs, and a message is serviced only when one
    // arrived.
    while (!handlerStop_) {
        if (core_.handler->waitForMessage(kHandlerWaitMs)) core_.handler->serviceOnce();
    }
}

}  // namespace nalor
