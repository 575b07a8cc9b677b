#pragma once
// How every engineering tool reaches a drive: the port checks, opening the device, the
// controller checks, the RAM code installation, the flash geometry read, and the close.
#include <array>
#include <cstdint>
#include <string>

#include "config/FlashGeometry.h"
#include "llf/PortSlot.h"
#include "tools/ToolContext.h"

namespace nalor {

inline constexpr uint32_t kRunningRamCodeStep = 0x0A;

// Error codes of the preparation and the geometry read.
inline constexpr int32_t kToolErrNoDies = 13;
inline constexpr int32_t kToolErrDdrInit = 14;
inline constexpr int32_t kToolErrDramCheck = 15;
inline constexpr int32_t kToolErrPreserveGroup = 16;
inline constexpr int32_t kToolErrBeCheck = 18;
inline constexpr int32_t kToolErrSBlockSearch = 34;
inline constexpr int32_t kToolErrFlashIni = 78;

enum class ToolIdentification {
    BridgeAware,  // up to three attempts with a drive reset through the bridge in between
    Plain,        // one plain identification (the menu saves)
};

struct ToolPreparationOptions {
    ToolIdentification identification = ToolIdentification::BridgeAware;
    // Title of the "It is not Corvane SSD " and "ROM with RAM version is Conflict " boxes.
    std::string title = "ODBT Tool";
    // Title of the RAM code installation's "Error code: 0x%02X \n" box.
    std::string dramTitle = "Basic Information";
    // Write 0x0A to gulLLFtrans[0] at the end when the RAM code was already running. The pages
    // that write it after their geometry read set this false and call WriteRunningRamCodeStep.
    bool writeRunningRamCodeStep = true;
};

enum class ToolPrepared {
    NotOpened,  // the device could not be opened: nothing to close
    GaveUp,     // opened, then a check failed (its box shown); the caller closes the device
    Ready,      // prepared; the caller closes the device when done
};

struct ToolPreparationResult {
    ToolPrepared state = ToolPrepared::NotOpened;
    bool ramCodeRunning = false;    // the second-time check found the RAM code running
    bool ramCodeInstalled = false;  // the RAM code installation succeeded (its failure does not stop)
    bool opened() const { return state != ToolPrepared::NotOpened; }
    bool ready() const { return state == ToolPrepared::Ready; }
};

// The port checks: "Select port fail, please scan again.\r\n" or "Select port %d is not
// available.\r\n" into env.lines and -1, else the selected port (0 to 15).
int CheckToolPort(ToolEnvironment& env);

// Prepares the drive of slot (which carries the device path) for a tool on port: opens it, sets
// the port index and ROM version, identifies the controller, runs the second-time and ROM/RAM
// checks and installs the RAM code. Never closes the device: see ToolPrepared.
ToolPreparationResult PrepareTool(ToolEnvironment& env, PortSlot& slot, int port,
                                  const ToolPreparationOptions& options = {});

// The RAM code download and DRAM initialisation (the LLF run's sequence, with the tools' boxes):
// the code file range into program RAM, the DRAM parameters, DDR init and the DRAM check.
// False on failure; a failed load shows "[%02X] Load Ram Code file error\n file: %s" (title "ODBT
// Tool"), a failed DRAM step "Error code: 0x%02X \n" with dramTitle.
bool InstallRamCode(ToolEnvironment& env, PortSlot& slot, const std::string& dramTitle);

// The file offset of the RAM code inside the configured code file.
uint32_t RamCodeFileOffset(uint32_t romVersion, uint8_t codeFileType);

void WriteRunningRamCodeStep(Transport& transport, PortSlot& slot);

// Writes 0x64FF0127 to gulLLFtrans[0] when writeCloseStep, then closes the device.
void CloseToolDrive(Transport& transport, PortSlot& slot, bool writeCloseStep = true);

enum class GeometryReadScope {
    Whole,       // retry count reset first, flash IDs read last (the SSD information report)
    Steps2To9,   // the pages' own reads: no retry reset, no flash ID read
};

struct ToolGeometry {
    FlashGeometry& geometry;            // zeroed and filled
    std::array<uint8_t, 1024>& paramBlock;  // controller word order (as 0x80400000 holds it)
    uint32_t dramSize = 0;              // the firmware's DRAM size (step 5, word 3)
};

// The flash geometry read. False with slot.errorCode set (13 no dies, 16 preserve groups, 18 BE
// check, the flash ini loader's code, or the code of a failed mailbox access).
bool ReadToolFlashGeometry(ToolEnvironment& env, PortSlot& slot, ToolGeometry& out, GeometryReadScope scope);

// The configuration names a flash ini file: both its folder and its file name are set.
bool ConfigNamesFlashIni(const ProductionConfig& config);

}  // namespace nalor
