/*
 * Serves simulated drives as block exports by name. connect turns a name such as "rom-b@3" into a
 * profile whose seed is offset by the index after '@'. It keeps one drive per name in a map
 * guarded by a mutex, so a second connect to the same name power-cycles the existing drive rather
 * than making a new one. read and write check a byte range against the drive's capacity and send
 * sector-aligned requests straight to the drive's block calls. Unaligned requests are split into
 * per-sector pieces instead, and every result comes back as an errno value, with 0 meaning
 * success.
 */
#include "sim/SimBlockExports.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "sim/SimNumber.h"
#include "sim/SimSectorStore.h"

namespace nalor::sim {
namespace {

constexpr uint64_t kMaxExportIndex = 9999;

// An OS error takes priority. An illegal-request sense maps to EINVAL and any other nonzero sense
// to EIO; sense 0 with no OS error gives 0.
int ErrnoOf(const SimStatus& status) {
    if (status.osError != 0) return status.osError;
    if (status.senseKey == kSenseIllegalRequest) return EINVAL;
    return status.senseKey == 0 ? 0 : EIO;
}

// The partial sectors at either end of a request that is not sector-aligned, through the
// stored sectors; fn(lba, from, length) handles the bytes [from, from + length) of sector lba.
template <typename Fn>
int ForEachSectorPiece(uint64_t offset, uint32_t count, Fn fn) {
    // With sector size S, offset = S + 10 and count = S give the pieces (lba 1, from 10, length S
    // - 10) and then (lba 2, from 0, length 10).
    while (count > 0) {
        const uint64_t lba = offset / kSectorSize;
        const uint32_t from = uint32_t(offset % kSectorSize);
        const uint32_t length = std::min<uint32_t>(count, kSectorSize - from);
        // The first nonzero code from fn stops the walk and is returned as is.
        if (int rc = fn(lba, from, length); rc != 0) return rc;
        offset += length;
        count -= length;
    }
    return 0;
}

bool Aligned(uint32_t count, uint64_t offset) { return count % kSectorSize == 0 && offset % kSectorSize == 0; }

bool InRange(const SimDrive& drive, uint32_t count, uint64_t offset) {
    const uint64_t bytes = drive.capacitySectors() * kSectorSize;
    // Comparing count against bytes - offset, only after checking offset <= bytes, avoids the
    // overflow that offset + count could hit.
    return offset <= bytes && count <= bytes - offset;
}

}  // namespace

bool ParseExportName(std::string_view exportName, SimProfile& profile, std::string& error) {
    // An empty export name means the rom-a profile.
    std::string_view profileText = exportName.empty() ? std::string_view("rom-a") : exportName;
    uint64_t index = 0;
    // The last '@' splits the name: "rom-a@12" gives profile rom-a with index 12, and an index
    // above 9999 or non-numeric text is rejected.
    if (const size_t at = profileText.rfind('@'); at != std::string_view::npos) {
        if (!ParseSimNumber(profileText.substr(at + 1), index) || index > kMaxExportIndex) {
            error = "export '" + std::string(exportName) + "': the drive index after '@' must be 0 to " +
                    std::to_string(kMaxExportIndex);
            return false;
        }
        profileText = profileText.substr(0, at);
    }
    std::string profileError;
    if (!ParseSimProfile(profileText, profile, profileError)) {
        error = "export '" + std::string(exportName) + "': " + profileError;
        return false;
    }
    // Adding the index to the seed makes each numbered export a distinct drive of the same
    // profile.
    profile.seed += index;
    return true;
}

std::shared_ptr<SimDrive> SimBlockExports::connect(std::string_view exportName, std::string& error) {
    std::lock_guard lock(mutex_);
    if (auto it = drives_.find(exportName); it != drives_.end()) {
        // A reconnect returns the stored drive after a power cycle, so the same name always yields
        // the same drive object.
        it->second->powerCycle();
        return it->second;
    }
    SimProfile profile;
    // A name that fails to parse adds no map entry.
    if (!ParseExportName(exportName, profile, error)) return nullptr;
    auto drive = MakeSimDrive(profile);
    drives_.emplace(std::string(exportName), drive);
    return drive;
}

size_t SimBlockExports::driveCount() const {
    std::lock_guard lock(mutex_);
    return drives_.size();
}

int SimBlockExports::read(SimDrive& drive, uint8_t* out, uint32_t count, uint64_t offset) {
    if (!InRange(drive, count, offset)) return EINVAL;
    // Aligned requests go to the drive in one block call of count / kSectorSize sectors, starting
    // at offset / kSectorSize.
    if (Aligned(count, offset)) return ErrnoOf(drive.readBlocks(offset / kSectorSize, count / kSectorSize, out));
    return ForEachSectorPiece(offset, count, [&](uint64_t lba, uint32_t from, uint32_t length) {
        std::array<uint8_t, kSectorSize> sector{};
        // Each piece reads its whole sector into a zeroed buffer and copies out only bytes [from,
        // from + length).
        drive.readSector(lba, sector.data());
        std::memcpy(out, sector.data() + from, length);
        out += length;
        return 0;
    });
}

int SimBlockExports::write(SimDrive& drive, const uint8_t* data, uint32_t count, uint64_t offset) {
    if (!InRange(drive, count, offset)) return EINVAL;
    if (Aligned(count, offset)) return ErrnoOf(drive.writeBlocks(offset / kSectorSize, count / kSectorSize, data));
    return ForEachSectorPiece(offset, count, [&](uint64_t lba, uint32_t from, uint32_t length) {
        std::array<uint8_t, kSectorSize> sector{};
        // Read-modify-write keeps the stored bytes outside the piece; a failed sector write
        // becomes ENOSPC and stops the remaining pieces.
        drive.readSector(lba, sector.data());
        std::memcpy(sector.data() + from, data, length);
        data += length;
        return drive.writeSector(lba, sector.data()) ? 0 : ENOSPC;
    });
}

}  // namespace nalor::sim
