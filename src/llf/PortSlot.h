#pragma once
// Everything the station knows about the drive on one port: the link the transport talks
// through, the flash identification, and what the LLF run found and decided.
#include <array>
#include <cstdint>
#include <string>

#include "config/FlashGeometry.h"
#include "transport/DriveLink.h"

namespace nalor {

inline constexpr int kPortCount = 16;
inline constexpr uint16_t kStationVersion = 4628;
inline constexpr uint32_t kNoErrorLocation = 0xFFFFFFFFu;

// The port box's status text, which a run writes and extends. Safe to call from a worker thread.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void set(std::string text) = 0;
    virtual std::string text() const = 0;
};

struct PortSlot : DriveLink, FlashIdentity {
    StatusSink* statusBox = nullptr;
    uint32_t maxLba = 0;
    uint16_t blocksPerChip = 0;
    uint32_t totalBlocks = 0;
    int32_t totalDefects = 0;
    uint8_t bankCount = 0;
    int32_t groupCount = 0;
    int32_t originalBadGroups = 0;
    int32_t badGroups = 0;
    int32_t addedBadGroups = 0;
    std::array<int32_t, 32> originalBadGroupsPerBank{};
    std::array<int32_t, 32> badGroupsPerBank{};
    uint16_t toolVersion = 0;
    int32_t errorCode = 0;
    uint32_t errorLocation = 0;
    uint8_t packageType = 0;
    int32_t toolScratch = 0;
    int32_t portIndex = 0;
    // Where the system area lies.
    uint8_t systemBe = 0;
    uint8_t systemCe = 0;
    std::array<uint16_t, 4> systemGroupBlocks{};  // param group 0, code group 0, param group 1, code group 1
    std::array<uint16_t, 2> sBlocks{};
    std::array<uint8_t, 2> systemWriteValues{};
    // The ODBT block of each BE and x the run found or placed, 0 where none.
    PerCeTable odbtBlocks{};
    // The system area (model, firmware revision, serial number) reached the drive in this run.
    bool systemAreaWritten = false;
    // Where the drive sits in the USB tree, e.g. "1-1.2 port 3"; for records only.
    char usbLocation[kDevicePathSize] = {};
};

// A slot as the station creates it: zeroed, handle invalid, tool version set.
PortSlot MakeInitialSlot(int portIndex = 0);
std::array<PortSlot, kPortCount> MakeInitialSlots();
// Forgets what a run found out about its drive (flash ID, capacity, defects, ODBT blocks, the
// system area), so that a run that ends early leaves nothing of the drive before it on record.
void ClearRunFacts(PortSlot& slot);

struct ErrorLocation {
    uint8_t be;
    uint8_t channel;
    uint8_t ce;
    uint16_t defectCount;
};
inline bool HasErrorLocation(uint32_t location) { return location != kNoErrorLocation; }
inline ErrorLocation DecodeErrorLocation(uint32_t location) {
    uint8_t b = uint8_t(location >> 8);
    return {uint8_t(location & 0xFF), uint8_t(b % 2), uint8_t(b / 2), uint16_t(location >> 16)};
}

}  // namespace nalor
