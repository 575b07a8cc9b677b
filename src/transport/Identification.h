#pragma once
// Which controller ROM answers behind the bridge, whether the configured LLF code file suits it,
// whether the LLF already ran on the drive, and which flash positions answer with which ID.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/FlashGeometry.h"
#include "config/ProductionConfig.h"
#include "transport/DriveLink.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr int kIdentifyAttempts = 3;
inline constexpr uint32_t kBridgePowerCycleMs = 500;
inline constexpr uint32_t kRomFramingForced = 1;  // romVersion value that forces the ROM-5 framing


inline constexpr int kSecondTimeFirstRun = 0;
inline constexpr int kSecondTimeRepeatedRun = 1;
inline constexpr int kSecondTimeFailed = 255;
inline constexpr uint32_t kSecondTimeMarker = 0xFD;
inline constexpr uint32_t kGcProducerEntryAddress = 0xFFF6008C;
inline constexpr uint32_t kGcProducerEntry = 0x17004;

inline constexpr uint8_t kFlashAbsent = 0;
inline constexpr uint8_t kFlashMatches = 1;
inline constexpr uint8_t kFlashMismatch = 255;

// Mode 0, 1 and 2 of Read Firmware Version or Capacity into romVersion, fwInfo1 and fwInfo2,
// stopping at the first failure. 1 when all three reads succeeded, else 0.
// The framing of each read follows romVersion at that moment: the plain framing while it is 0 or
// the ROM A word, the ROM-5 framing for any other value.
int ReadControllerInfo(Transport& transport, DriveLink& link);

// Reads the ROM version in the plain framing, then, unless that gave ROM A, in the ROM-5 framing.
// The first drive recognised (ROM A or ROM B) sets the station-wide ROM and mailbox.
bool IdentifyController(Transport& transport, DriveLink& link);

// Up to three identifications with a drive reset through the bridge after each failed one;
// false after the third failure, for which the caller records kErrNotSupported.
bool IdentifyThroughBridge(Transport& transport, DriveLink& link, bool showProgress);

// The configuration's code file: LLF_PATH and LLF_FILENAME joined with '/' (just the name when
// LLF_PATH is empty), a relative path taken from stationFolder when one is given.
std::string CodeFilePath(const ProductionConfig& config, std::string_view stationFolder = {});

// 1 when the code file suits the ROM, 0 on a conflict (a missing file included). Stores the
// code file type in config.codeFileType whenever the file could be opened.
int CheckRomRamMatch(uint32_t romVersion, ProductionConfig& config, std::string_view stationFolder = {});

// The RAM code version word from the code file's header for this ROM, or 0.
uint32_t ReadRamCodeVersion(uint32_t romVersion, const ProductionConfig& config, std::string_view stationFolder = {});

// 0 first run, 1 repeated run (second-time marker and GCProducer entry written), 255 failure
// with failureCode set to the failed step's result code.
int SecondTimeCheck(Transport& transport, DriveLink& link, int32_t& failureCode);

// Classifies flashIdBuffer against refFlashId into flashPresence and sets idMismatch and the
// detected BE, channel and CE counts.
void BuildFlashPresenceMap(Transport& transport, FlashIdentity& identity);

// True when every position the geometry uses (BE < BENum, CE < Chip, channel 0 and, with Word,
// channel 1) holds the reference ID. A geometry larger than the table (BENum above 4 or Chip
// above 8) cannot match.
bool AllFlashIdsMatch(const FlashGeometry& geometry, const std::array<uint8_t, 5>& reference,
                      const std::array<uint8_t, 512>& idTable);

}  // namespace nalor
