/*
 * Identifies the controller behind the bridge and checks the LLF code file against it.
 * IdentifyController reads the information words in the plain framing, then in the ROM-5 framing
 * unless ROM A answered, and the first drive recognised fixes the station-wide ROM and mailbox
 * under one mutex. The code file's size sets its type and header offset, and the flash ID table is
 * classified against a reference ID.
 */
#include "transport/Identification.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "config/CodeFileImage.h"
#include "transport/ResultCodes.h"
#include "platform/Bytes.h"
#include "platform/PathJoin.h"
#include "transport/DeviceAccess.h"
#include "transport/FirmwareMemory.h"
#include "transport/Gl3310Bridge.h"
#include "transport/MemoryCommands.h"
#include "transport/Opcodes.h"
#include "transport/Rom5Commands.h"
#include "transport/BridgeIndicator.h"

namespace nalor {
namespace {

// Serialises the station-wide ROM and mailbox updates of concurrent identifications, so that
// the mailbox always belongs to the ROM that was recorded first.
std::mutex& StationIdentityMutex() {
    static std::mutex mutex;
    return mutex;
}

// Acts only while no ROM is recorded; once one is, later identifications leave the mailbox it
// selected in place.
void SelectMailboxWhileUnidentified(ControllerState& controller, uint32_t romVersion) {
    std::lock_guard lock(StationIdentityMutex());
    if (controller.identifiedRom() == kRomUnidentified) controller.selectMailbox(romVersion);
}

// The lock covers both calls, so no SelectMailboxWhileUnidentified can run between the ROM being
// recorded and its mailbox being selected.
void RecordIdentifiedRom(ControllerState& controller, uint32_t romVersion) {
    std::lock_guard lock(StationIdentityMutex());
    if (controller.setIdentifiedRomOnce(romVersion)) controller.selectMailbox(romVersion);
}

int ReadInfoWord(Transport& transport, DriveLink& link, uint8_t mode, uint32_t& out) {
    // ROM A does not know the ROM-5 framing: its knock reads are ordinary reads, and the scrambled
    // command sector would land on the disk as data.
    const bool rom5 = link.romVersion != 0 && link.romVersion != kRomA;
    return rom5 ? Rom5ReadFirmwareVersion(transport, link.deviceHandle, mode, out)
                : PlainReadFirmwareVersion(transport, link.deviceHandle, mode, out);
}

// Setup and the pulse must both succeed, or the drive is left as it is with its handle open; the
// reconnect's result is not checked here.
void PowerCycleThroughIndicator(Transport& transport, DriveLink& link, bool showProgress) {
    if (IndicatorSetup(transport, link.deviceHandle) != kIndicatorOk) return;
    if (IndicatorPulse(transport, link.deviceHandle, 1) != kIndicatorOk) return;
    transport.clock.sleepMs(kBridgePowerCycleMs);
    CloseDevice(transport, link.deviceHandle);
    ReconnectDevice(transport, link, showProgress);
}

// The code file's size, or false when it cannot be opened as a file.
bool CodeFileSize(const std::string& path, uint64_t& size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff end = file.tellg();
    if (end < 0) return false;
    size = uint64_t(end);
    return true;
}

// The exact combined size is tested before the limit: 0 combined, 2 below kSmallCodeFileLimit, 1
// otherwise. CheckRomRamMatch accepts type 2 for ROM C or B and type 1 for ROM A only.
uint8_t CodeFileTypeOf(uint64_t size) {
    if (size == kCombinedCodeFileSize) return 0;
    return size < kSmallCodeFileLimit ? 2 : 1;
}

// Follows the same size cases as CodeFileTypeOf; only the combined file's offset also depends on
// the ROM, with 0 for a ROM other than A or B.
uint64_t CodeHeaderOffset(uint32_t romVersion, uint64_t size) {
    if (size == kCombinedCodeFileSize) {
        if (romVersion == kRomA) return 2048;
        if (romVersion == kRomB) return 0x68000;
        return 0;
    }
    return size < kSmallCodeFileLimit ? 0x28000 : 2048;
}

// Rounds the last used BE up to a power of two (3 gives 4), and DetectedCeCount does the same for
// CEs up to 16 (5 gives 8); 0 or a value past the top gives 0.
uint8_t DetectedBeCount(int lastBe) {
    switch (lastBe) {
    case 1: return 1;
    case 2: return 2;
    case 3:
    case 4: return 4;
    default: return 0;
    }
}

uint8_t DetectedCeCount(int lastCe) {
    if (lastCe == 1) return 1;
    if (lastCe == 2) return 2;
    if (lastCe >= 3 && lastCe <= 4) return 4;
    if (lastCe >= 5 && lastCe <= 8) return 8;
    if (lastCe >= 9 && lastCe <= 16) return 16;
    return 0;
}

// The flash ID table: 5-byte IDs for CE 0 to 7 (outermost), BE 0 to 3, channel 0 and 1.
constexpr size_t kIdTableCes = 8;
constexpr size_t kIdTableBes = 4;
constexpr size_t kIdTableChannels = 2;
constexpr size_t kFlashIdSize = 5;

// Example: CE 1, BE 2, channel 1 lies at 1*40 + 2*10 + 1*5 = 65; the whole 8x4x2 table takes 320
// bytes.
size_t IdOffset(size_t ce, size_t be, size_t channel) {
    return ce * (kIdTableBes * kIdTableChannels * kFlashIdSize) + be * (kIdTableChannels * kFlashIdSize) +
           channel * kFlashIdSize;
}

}  // namespace

int ReadControllerInfo(Transport& transport, DriveLink& link) {
    // Each read lands in the link before the next starts, so after the first one the framing
    // follows the ROM word just read; values read before a failure stay in the link.
    if (ReadInfoWord(transport, link, kInfoRomVersion, link.romVersion) != 0) return 0;
    if (ReadInfoWord(transport, link, kInfoFirmware1, link.fwInfo1) != 0) return 0;
    if (ReadInfoWord(transport, link, kInfoRamVersion, link.fwInfo2) != 0) return 0;
    return 1;
}

bool IdentifyController(Transport& transport, DriveLink& link) {
    SelectMailboxWhileUnidentified(transport.controller, kRomA);
    link.romVersion = 0;
    ReadControllerInfo(transport, link);
    // ReadControllerInfo's result is not used; only the ROM word decides. Forcing
    // kRomFramingForced makes the first read of the second pass use the ROM-5 framing, and that
    // read then replaces it.
    if (link.romVersion != kRomA) {
        link.romVersion = kRomFramingForced;
        SelectMailboxWhileUnidentified(transport.controller, kRomB);
        ReadControllerInfo(transport, link);
    }
    // Only ROM A or ROM B is accepted; anything else, ROM C's word included, gives false.
    if (link.romVersion != kRomA && link.romVersion != kRomB) return false;
    RecordIdentifiedRom(transport.controller, link.romVersion);
    return true;
}

bool IdentifyThroughBridge(Transport& transport, DriveLink& link, bool showProgress) {
    // Probed once, before the attempts; when the name matches, the probe also writes the bridge's
    // config page.
    const bool gl3310 = Gl3310Probe(transport, link.deviceHandle);
    // A reset follows every failed attempt, the third one too, before false is returned.
    for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
        if (IdentifyController(transport, link)) return true;
        if (gl3310)
            Gl3310Reset(transport, link);
        else
            PowerCycleThroughIndicator(transport, link, showProgress);
    }
    return false;
}

std::string CodeFilePath(const ProductionConfig& config, std::string_view stationFolder) {
    const std::string folder(config.llfPath, strnlen(config.llfPath, sizeof config.llfPath));
    const std::string name(config.llfFileName, strnlen(config.llfFileName, sizeof config.llfFileName));
    return ResolvePath(stationFolder, JoinPath(folder, name));
}

int CheckRomRamMatch(uint32_t romVersion, ProductionConfig& config, std::string_view stationFolder) {
    uint64_t size = 0;
    // A file that cannot be opened returns 0 before codeFileType is touched.
    if (!CodeFileSize(CodeFilePath(config, stationFolder), size)) return 0;
    const uint8_t type = CodeFileTypeOf(size);
    // Every worker stores the same value into the one shared record.
    std::atomic_ref<uint8_t>(config.codeFileType).store(type, std::memory_order_relaxed);
    switch (type) {
    case 0: return 1;
    case 2: return romVersion == kRomC || romVersion == kRomB ? 1 : 0;
    default: return romVersion == kRomA ? 1 : 0;
    }
}

uint32_t ReadRamCodeVersion(uint32_t romVersion, const ProductionConfig& config, std::string_view stationFolder) {
    const std::string path = CodeFilePath(config, stationFolder);
    uint64_t size = 0;
    if (!CodeFileSize(path, size)) return 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) return 0;
    std::array<uint8_t, kCodeHeaderSize> header{};
    file.seekg(std::streamoff(CodeHeaderOffset(romVersion, size)));
    file.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()));
    if (!file || file.gcount() != std::streamsize(header.size())) return 0;  // no whole header there
    // The header's first word is where its signature lies; it must be non-zero and leave four
    // bytes inside the header, so at most kCodeHeaderSize - 4.
    const uint32_t signatureAt = GetLe32(header.data());
    if (signatureAt == 0 || signatureAt > kCodeHeaderSize - 4) return 0;
    if (GetLe32(header.data() + signatureAt) != kCodeSignature) return 0;
    return GetLe32(header.data() + kRamCodeVersionOffset);
}

int SecondTimeCheck(Transport& transport, DriveLink& link, int32_t& failureCode) {
    const Mailbox mailbox = transport.controller.mailbox();
    uint32_t word = 0;
    if (ReadFwDword(transport, link, mailbox.secondTimeAddress(), word) != kFwOk) {
        failureCode = kErrFwRead;
        return kSecondTimeFailed;
    }
    // Zero low 16 bits mean a first run: nothing is written and failureCode is left as it was.
    if ((word & 0xFFFF) == 0) return kSecondTimeFirstRun;
    if (WriteFwDword(transport, link, mailbox.word(0), kSecondTimeMarker) != kFwOk) {
        failureCode = kErrSecondTimeMarker;
        return kSecondTimeFailed;
    }
    if (WriteFwDword(transport, link, kGcProducerEntryAddress, kGcProducerEntry) != kFwOk) {
        failureCode = kErrGcProducer;
        return kSecondTimeFailed;
    }
    return kSecondTimeRepeatedRun;
}

void BuildFlashPresenceMap(Transport& transport, FlashIdentity& identity) {
    identity.flashPresence.fill(0);
    identity.idMismatch = 0;
    NALOR_TRACE(transport.trace, "\n");
    int lastBe = 0, lastCh = 0, lastCe = 0;
    bool channelsSettled = false;
    for (size_t ce = 0; ce < kIdTableCes; ++ce) {
        for (size_t be = 0; be < kIdTableBes; ++be) {
            for (size_t ch = 0; ch < kIdTableChannels; ++ch) {
                const uint8_t* id = identity.flashIdBuffer.data() + IdOffset(ce, be, ch);
                uint8_t kind = kFlashMismatch;
                if (std::all_of(id, id + kFlashIdSize, [](uint8_t b) { return b == 0; })) {
                    kind = kFlashAbsent;
                    NALOR_TRACE(transport.trace, "No Flash IDs!!\n");
                } else if (std::equal(id, id + kFlashIdSize, identity.refFlashId.begin())) {
                    kind = kFlashMatches;
                } else {
                    NALOR_TRACE(transport.trace, "ID mismatch!!\n");
                }
                // The map uses a different layout, BE then channel then CE: CE 3, BE 1, channel 1
                // goes to 16 + 8 + 3 = 27 of 64 entries.
                identity.flashPresence[be * 16 + ch * 8 + ce] = kind;
                // A mismatching ID still counts as present; only all-zero IDs are skipped when
                // finding the last positions.
                if (kind == kFlashAbsent) continue;
                if (kind == kFlashMismatch) identity.idMismatch = 1;
                lastCe = int(ce) + 1;
                if (!channelsSettled) lastCh = int(ch) + 1;
                lastBe = std::max(lastBe, int(be) + 1);
            }
            // Checked after each BE's two channels, so once any present ID sits on channel 1,
            // lastCh stays 2; otherwise it is 1 when any ID is present.
            if (lastCh == 2) channelsSettled = true;
        }
    }
    NALOR_TRACE(transport.trace, "\nLast (BE_Num, CH_Num, CE_Num) => (%02u, %02u, %02u)\n", unsigned(lastBe),
                unsigned(lastCh), unsigned(lastCe));

    const uint8_t be = DetectedBeCount(lastBe);
    uint8_t ce = DetectedCeCount(lastCe);
    // With one BE the channel count is lastCh; with two or four it is 2 whatever lastCh is, e.g.
    // IDs on BE 0 and 1 only on channel 0 still give 2.
    uint8_t ch = be == 1 ? uint8_t(lastCh) : (be == 2 || be == 4) ? 2 : 0;
    if (be == 1 || be == 2 || be == 4) {
        NALOR_TRACE(transport.trace, "\nDetected Info:\n[BE Number]: %02u\n[CH Number]: %02u\n[CE Number]: %02u\n",
                    unsigned(be), unsigned(ch), unsigned(ce));
    } else {
        ch = 0;
        ce = 0;
        NALOR_TRACE(transport.trace, "\nDetected No any IDs, BE_NUM: 0, CH_NUM: 0, CE_NUM: 0)\n");
    }
    identity.detectedBeCount = be;
    identity.detectedChCount = ch;
    identity.detectedCeCount = ce;
}

bool AllFlashIdsMatch(const FlashGeometry& geometry, const std::array<uint8_t, 5>& reference,
                      const std::array<uint8_t, 512>& idTable) {
    // IdOffset assumes 4 BEs and 8 CEs, so larger counts would reach other positions' bytes; a
    // BENum or Chip of 0 leaves nothing to compare and returns true.
    if (geometry.BENum > kIdTableBes || geometry.Chip > kIdTableCes) return false;
    const size_t channels = geometry.Word != 0 ? 2 : 1;
    for (size_t be = 0; be < geometry.BENum; ++be) {
        for (size_t ce = 0; ce < geometry.Chip; ++ce) {
            for (size_t ch = 0; ch < channels; ++ch) {
                const uint8_t* id = idTable.data() + IdOffset(ce, be, ch);
                if (!std::equal(reference.begin(), reference.end(), id)) return false;
            }
        }
    }
    return true;
}

}  // namespace nalor
