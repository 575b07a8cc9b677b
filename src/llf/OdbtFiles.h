#pragma once
// ODBT files: a copy of every CE's original defect block table kept on the PC, one folder per
// drive serial number ("SaveODBT/<serial>"), binary images per flash package and the readable
// summary "ODBT_Info.txt". Used by the LLF run after defect recording and by the ODBT tools.
//
// The image (1024 bytes, host order: every 4-byte group of the controller's copy reversed) holds
// big-endian 16-bit words: word 0 the entry count N, words 1..N the defect blocks, word 511 a
// trailer that edits keep. The firmware lists the ODBT block itself; the files never do.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/FlashGeometry.h"
#include "config/ProductionConfig.h"
#include "llf/PortSlot.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr size_t kOdbtImageSize = 1024;
inline constexpr uint32_t kOdbtImageAddress = 0x80200000;
inline constexpr size_t kOdbtTrailerWord = 511;
// Entries 1..510 lie before the trailer; a longer list is cut to this many.
inline constexpr uint16_t kOdbtMaxEntries = 510;
inline constexpr const char* kOdbtFolderName = "SaveODBT";
inline constexpr const char* kOdbtInfoFileName = "ODBT_Info.txt";

using OdbtImage = std::array<uint8_t, kOdbtImageSize>;

uint16_t OdbtWord(const OdbtImage& image, size_t index);
void SetOdbtWord(OdbtImage& image, size_t index, uint16_t value);
// Controller order <-> host order (its own inverse).
void ReverseOdbtWords(OdbtImage& image);

// Which package file and which 1024-byte slot in it a CE position x goes to. With an 8-bit bus
// each channel has its own files; with a 16-bit bus a package file holds both channels of its
// CEs, 2 * CEperPkg slots.
struct OdbtFilePlace {
    uint32_t package = 0;
    uint32_t slot = 0;
};
OdbtFilePlace OdbtPlace(const FlashGeometry& geometry, uint32_t x);

// baseFolder/SaveODBT/<serial of the port>; empty when the port index is out of range or the
// serial number cannot be a folder name (empty, ".", "..", or holding a path separator).
std::string OdbtFolder(const std::string& baseFolder, const ProductionConfig& config, int portIndex);
// The binary file of a CE: <folder>/ODBT_BE<be>_PKG<package>.bin; empty as for OdbtFolder.
std::string MakeOdbtFileName(const std::string& baseFolder, const ProductionConfig& config, int portIndex,
                             const FlashGeometry& geometry, uint32_t be, uint32_t x);

// Removes the ODBT block itself from the list: 1 when found and removed, else 0 with the
// "content is WRONG" message. A list longer than 510 entries is first cut to 510 (with a
// message of its own), because the entries after that would overlap the trailer and the end
// of the image. Messages are added to notes when it is given.
int RemoveOwnBlock(OdbtImage& image, uint32_t be, uint32_t x, uint16_t block, std::vector<std::string>* notes);

// Writes the image into slot `slot` (at slot * 1024) of the file, which is opened for update or
// created when missing. 1 success, 0 when the file cannot be opened or written.
int SaveOdbtImage(const OdbtImage& image, const std::string& path, uint32_t slot);

// The summary lines of one CE, LF-terminated (the file turns them into CR LF).
std::string OdbtInfoText(const OdbtImage& image, uint32_t be, uint32_t x, uint16_t block);

// Saves the ODBTs of every CE whose ODBT block table entry is set: for each, step 0x17 without a
// poll, the image from 0x80200000, the own block removed, the slot of its package file, and the
// lines of ODBT_Info.txt (created new by every save). 1 when everything was saved, 0 otherwise.
// The messages a person should see are traced and added to messages when it is given.
int SaveOdbts(Transport& transport, PortSlot& slot, const ProductionConfig& config, const FlashGeometry& geometry,
              const std::string& baseFolder, std::vector<std::string>* messages = nullptr);

}  // namespace nalor
