#pragma once
// What of a simulated drive outlives the process: its flash (pages incl. the ODBTs, erase
// counts, bad blocks), the drive's ODBT tag and whether RAM code from an earlier run is still
// running, and the system area the firmware wrote (SimLlfFirmwareSystemStore.h). Binary file:
// "NALORSIM" magic, a version, the sections, an FNV-1a checksum. Version 1 files (without the
// system-area section) are still read.
// A file of another version, a damaged or truncated file, or one made for a flash of another
// shape is rejected with a one-line reason and the drive is left as it was.
#include <string>

#include "sim/SimDrive.h"

namespace nalor::sim {

inline constexpr uint32_t kSimDriveStateVersion = 2;

// The drive must run the LLF firmware (the default). False with a reason in error.
bool SaveSimDriveState(SimDrive& drive, const std::string& path, std::string& error);
bool LoadSimDriveState(SimDrive& drive, const std::string& path, std::string& error);

}  // namespace nalor::sim
