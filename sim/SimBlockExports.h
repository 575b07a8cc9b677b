#pragma once
// Simulated drives served as block devices (an NBD server's side): one drive per export name,
// made on first use and kept for as long as the server runs, so a drive that is unplugged and
// plugged again is the same drive with the same flash.
//
// Export names: "PROFILE@INDEX", e.g. "rom-b@3" or "rom-a,bridge=gl3310@0". The profile is the
// text sim/SimProfile.h describes; the index lets several drives share a profile (each gets the
// profile's seed plus its index). "PROFILE" alone is index 0; the empty name is "rom-a@0".
//
// Whole 512-byte sectors go to the drive's block API, exactly as the bridge would hand over a
// READ(10) or WRITE(10) of those sectors. A request that does not start or end on a sector
// boundary touches the stored sectors directly, like a plain disk.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "sim/SimDrive.h"

namespace nalor::sim {

class SimBlockExports {
public:
    // The drive behind an export, made on first use. Every later connection to it finds a
    // drive that was powered off in between (controller memory and unlock lost, flash kept).
    // nullptr with error set for a name that does not parse.
    std::shared_ptr<SimDrive> connect(std::string_view exportName, std::string& error);
    size_t driveCount() const;

    // 0 or an errno for the server to report.
    static int read(SimDrive& drive, uint8_t* out, uint32_t count, uint64_t offset);
    static int write(SimDrive& drive, const uint8_t* data, uint32_t count, uint64_t offset);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<SimDrive>, std::less<>> drives_;
};

// Splits "PROFILE@INDEX" into a profile with its seed moved on by the index; false with error
// set when the profile or index is invalid.
bool ParseExportName(std::string_view exportName, SimProfile& profile, std::string& error);

}  // namespace nalor::sim
