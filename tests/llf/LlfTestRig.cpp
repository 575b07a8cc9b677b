/*
 * Builds the fixtures for LLF runs against a simulated drive. ScriptedFirmware records every step
 * word and finishes it with a scripted result. TestLink sits between the transport and the
 * simulated backend, recording requests and failing them once cut. LlfTestRig parses a drive
 * profile, plugs the drive, opens it on a port slot and points the sample configuration at the
 * examples folder.
 */
#include "LlfTestRig.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "config/ConfigFile.h"
#include "sim/SimProfile.h"

namespace nalor::test {

// NALOR_SOURCE_DIR must be defined at build time; SamplePath("LLF") gives <source>/examples/LLF.
std::string SamplePath(const std::string& relative) {
    return std::string(NALOR_SOURCE_DIR) + "/examples/" + relative;
}

void ScriptedFirmware::onStep(sim::SimFirmwareContext& context, uint32_t stepWord) {
    // Recorded before the hook and the hung check, so hung steps still count in stepCount.
    steps.push_back(stepWord);
    // Only the low byte selects the script: 0x17 | 3 << 16 counts as code 0x17.
    uint8_t code = uint8_t(stepWord);
    // The hook runs before the lookup, so it can change results or hungSteps for this very step.
    if (hook) hook(context, stepWord);
    // Returning without finishStep leaves the step unfinished for good.
    if (hungSteps.count(code)) return;
    auto found = results.find(code);
    context.finishStep(found != results.end() ? found->second : defaultResult);
}

bool ScriptedFirmware::sawStep(uint8_t code) const { return stepCount(code) > 0; }

size_t ScriptedFirmware::stepCount(uint8_t code) const {
    size_t n = 0;
    for (uint32_t word : steps) n += uint8_t(word) == code;
    return n;
}

int TestLink::passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) {
    // Once cutWhen says true the link stays cut, and the request that tripped it already fails.
    if (cutWhen && !cut && cutWhen(request)) cut = true;
    ScsiRequest kept = request;
    // The recorded copy drops the data pointer, so it never refers to a caller's buffer after the
    // call.
    kept.data = nullptr;
    requests.push_back(kept);
    if (cut) {
        ++failedTransfers;
        return ENODEV;
    }
    return inner_.passThrough(handle, request, response);
}

int TestLink::testUnitReady(DeviceHandle handle, uint32_t timeoutSeconds) {
    // A cut link fails readiness checks too, but they are neither recorded nor counted.
    if (cut) return ENODEV;
    return inner_.testUnitReady(handle, timeoutSeconds);
}

LlfTestRig::LlfTestRig(const std::string& profile, int portIndex) {
    sim::SimProfile parsed;
    std::string error;
    // EXPECT rather than ASSERT, because a constructor cannot return early from a test; a bad
    // profile fails the test and construction goes on.
    EXPECT_TRUE(sim::ParseSimProfile(profile, parsed, error)) << error;
    drive = sim::MakeSimDrive(parsed);
    backend.plug(devicePath, drive);

    slot = MakeInitialSlot(portIndex);
    SetField(slot.devicePath, devicePath);
    slot.deviceHandle = backend.open(devicePath).handle;
    EXPECT_NE(slot.deviceHandle, kInvalidHandle);
    // The slot points at the rig's own models, so it is valid only while the rig lives.
    slot.progressBar = &progress;
    slot.statusBox = &status;

    NullTrace quiet;
    EXPECT_EQ(LoadConfig(quiet, SamplePath("ConfigFile/QZ7150_Normal.cfg"), config), 1);
    // The paths are redirected so code and parameter files come from the sample folder.
    SetField(config.llfPath, SamplePath("LLF"));
    SetField(config.iniPath, SamplePath("Param"));
    SetField(config.dramIniPath, SamplePath("Param"));
    station.stationVersionText = "QZ7150 MP Station V4628";
}

void LlfTestRig::useCodeFile(const std::string& name) { SetField(config.llfFileName, name); }

int LlfTestRig::run() {
    // Each call replaces the previous run object; lastRun is valid only after a run.
    run_ = std::make_unique<LlfRun>(env, slot, config, log);
    return run_->run();
}

std::string LlfTestRig::memory(uint32_t address, size_t length) const {
    std::string bytes(length, '\0');
    // Read straight from the drive, with no SCSI traffic, so nothing appears in link.requests.
    drive->peekMemory(address, reinterpret_cast<uint8_t*>(bytes.data()), length);
    return bytes;
}

}  // namespace nalor::test
