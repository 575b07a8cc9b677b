/*
 * Holds the default LLF runner, what Start prepares, and StationCore's shared queries. The
 * selected configuration path and the firmware text are guarded by textMutex_, because the front
 * end sets them while workers read them; the getters return copies taken under the lock.
 */
#include "station/StationCore.h"

#include <utility>

#include "llf/LlfRun.h"
#include "records/RunLogFiles.h"

namespace nalor {

LlfRunner DefaultLlfRunner() {
    // Each call builds a fresh LlfRun on the worker's slot and runs it to its end.
    return [](LlfEnv& env, PortSlot& slot, const ProductionConfig& config, std::string& runLog) {
        LlfRun run(env, slot, config, runLog);
        run.run();
    };
}

void PrepareStart(StationCore& core) {
    // In production-information mode (uiMode nonzero) no folders are made here.
    if (core.context.settings.uiMode != 0) return;
    if (!CreatePortLogFolders(core.paths.workingFolder, core.context.productionInfo.pcId))
        NALOR_TRACE(core.transport.trace, "[Start] the port log folders of %s cannot be made\n",
                    core.context.productionInfo.pcId.c_str());
}

bool StationCore::anyInTest() const {
    for (const PortPresence& e : presence) {
        // One port with inTest set is enough to report a run in progress.
        if (e.inTest.load() != 0) return true;
    }
    return false;
}

void StationCore::emitEvent(StationEvent event) {
    if (events == nullptr) return;
    // The clock is read only when a sink is set; the event is stamped just before it is handed on.
    event.timeMs = transport.clock.epochMs();
    events->onStationEvent(event);
}

void StationCore::setSelectedConfigPath(std::string path) {
    std::lock_guard lock(textMutex_);
    selectedConfigPath_ = std::move(path);
}

std::string StationCore::selectedConfigPath() const {
    std::lock_guard lock(textMutex_);
    return selectedConfigPath_;
}

void StationCore::setFirmwareText(std::string text) {
    std::lock_guard lock(textMutex_);
    firmwareText_ = std::move(text);
}

std::string StationCore::firmwareText() const {
    std::lock_guard lock(textMutex_);
    return firmwareText_;
}

}  // namespace nalor
