/*
 * Wraps the mailbox and firmware memory calls the tools rely on. ToolStep and ToolStepWait put a
 * parameter in mailbox 1 before writing the step word, and ToolStepWait also polls for the result.
 * The block and word helpers move sector-sized data and single words to and from controller
 * addresses. ReadSetup and ReadSetupOff issue the page-read setup step, LocateSBlock runs the S
 * block search, and StripOwnBlock removes a block number from an ODBT table. Each returning
 * function returns false at the first failed access.
 */
#include "tools/ToolSteps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "llf/Mailbox.h"
#include "platform/Bytes.h"
#include "transport/FirmwareMemory.h"

namespace nalor {
namespace {

constexpr uint32_t kReadSetupAddress = 0x800A0000;
constexpr uint32_t kSBlockBuffer = 0x80300000;
constexpr uint32_t kRomSelectRegister = 0xFFFCB090;
constexpr uint8_t kStepReadSetup = 0x0B;
constexpr uint8_t kStepFindSBlock = 0x41;
constexpr uint32_t kFindSBlockParam = 0x01000000;
constexpr size_t kParamRunTimeAttr = 490;
constexpr uint16_t kAttrScramble = 1u << 3;
constexpr int32_t kErrSBlockSearch = 34;

}  // namespace

// The parameter goes in first and the step word second. A failed mailbox write means the step word
// is never written.
bool ToolStep(Transport& transport, PortSlot& slot, uint32_t stepWord, uint32_t param1) {
    return WriteMailbox(transport, slot, 1, param1) && WriteStepWord(transport, slot, stepWord);
}

bool ToolStepWait(Transport& transport, PortSlot& slot, uint32_t stepWord, uint32_t param1, uint32_t& result) {
    return ToolStep(transport, slot, stepWord, param1) && PollResult(transport, slot, result);
}

// The address advances by kSectorBytes per block. On a failure, the blocks already read stay
// copied into data.
bool ReadControllerBlocks(Transport& transport, PortSlot& slot, uint32_t address, uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SectorBuffer sector{};
        if (ReadFwBlock(transport, slot, address + uint32_t(i * kSectorBytes), sector) != kFwOk) return false;
        std::memcpy(data + i * kSectorBytes, sector.data(), kSectorBytes);
    }
    return true;
}

bool WriteControllerBlocks(Transport& transport, PortSlot& slot, uint32_t address, const uint8_t* data,
                           size_t count) {
    // Each sector is zeroed and then filled from data. Blocks written before a failure remain
    // written.
    for (size_t i = 0; i < count; ++i) {
        SectorBuffer sector{};
        std::memcpy(sector.data(), data + i * kSectorBytes, kSectorBytes);
        if (WriteSlotFwBlock(transport, slot, address + uint32_t(i * kSectorBytes), sector) != kFwOk) return false;
    }
    return true;
}

bool ReadControllerWord(Transport& transport, PortSlot& slot, uint32_t address, uint32_t& value) {
    return ReadFwDword(transport, slot, address, value) == kFwOk;
}

bool WriteControllerWord(Transport& transport, PortSlot& slot, uint32_t address, uint32_t value) {
    return WriteFwDword(transport, slot, address, value) == kFwOk;
}

void ReadSetup(Transport& transport, PortSlot& slot, const ToolPageState& page, int retry) {
    // The page's parameter block goes to 0x800A0000 as two blocks before the step is issued.
    WriteControllerBlocks(transport, slot, kReadSetupAddress, page.paramBlock.data(), 2);
    // The page keeps the block in controller word order; the attribute field is read in image order.
    std::array<uint8_t, 1024> image = page.paramBlock;
    ReverseWords(image.data(), image.size());
    const bool scramble = (GetBe16(image.data() + kParamRunTimeAttr) & kAttrScramble) != 0;
    // Step 0x0B, bit 8 for scrambling, and the retry in bits 16 and up: retry 2 with scrambling
    // gives 0x0002010B.
    WriteStepWord(transport, slot, kStepReadSetup | (scramble ? 1u << 8 : 0u) | uint32_t(retry) << 16);
}

void ReadSetupOff(Transport& transport, PortSlot& slot, int retry) {
    // The same step with no scramble bit and no parameter block write: retry 2 gives 0x0002000B.
    WriteStepWord(transport, slot, uint32_t(retry) << 16 | kStepReadSetup);
}

bool LocateSBlock(Transport& transport, PortSlot& slot, std::array<uint8_t, 1024>& sBlock, uint16_t& location,
                  bool& found, bool touchAllRoms) {
    slot.errorCode = 0;
    found = false;
    const bool sixForRom = slot.romVersion == kRomC || slot.romVersion == kRomB;
    // For ROM B and C, the low three bits of the select register become 6. For other ROMs they
    // become 1, and only when touchAllRoms is set. 0x1235 becomes 0x1236 for ROM B or C.
    if (sixForRom || touchAllRoms) {
        uint32_t value = 0;
        if (!ReadControllerWord(transport, slot, kRomSelectRegister, value)) {
            slot.errorCode = kErrSBlockSearch;
            return false;
        }
        value = (value & ~7u) | (sixForRom ? 6u : 1u);
        if (!WriteControllerWord(transport, slot, kRomSelectRegister, value)) {
            slot.errorCode = kErrSBlockSearch;
            return false;
        }
    }
    uint32_t result = 0;
    if (!ToolStepWait(transport, slot, kStepFindSBlock, kFindSBlockParam, result)) {
        slot.errorCode = kErrSBlockSearch;
        return false;
    }
    // When the low 16 bits report no S block, the function returns true with found false, leaving
    // sBlock and location as they were.
    if ((result & 0xFFFF) == kNoSBlock) return true;
    if (!ReadControllerBlocks(transport, slot, kSBlockBuffer, sBlock.data(), 2)) {
        slot.errorCode = kErrSBlockSearch;
        return false;
    }
    // The location is the low 16 bits of the search result, set only after both blocks are read.
    location = uint16_t(result);
    found = true;
    return true;
}

// The table's first big-endian word is the entry count, and entries follow from word 1. For count
// 3, entries [5, 9, 7] and block 9, the result is [5, 7] with count 2. Only the first match is
// removed. A count of 0 or above 512, or no match, shows the box and returns false.
bool StripOwnBlock(UiPort& ui, OdbtTable& table, int be, int chip, uint16_t block) {
    constexpr size_t kWords = 512;
    const uint16_t count = GetBe16(table.data());
    // The count is not trusted beyond the table's last word.
    const size_t last = std::min<size_t>(count, kWords - 1);
    if (count >= 1 && count <= kWords) {
        for (size_t i = 1; i <= last; ++i) {
            if (GetBe16(table.data() + 2 * i) != block) continue;
            // Shifts words i+1 through 511 down by one. Word 511 keeps its old value.
            std::memmove(table.data() + 2 * i, table.data() + 2 * (i + 1), 2 * (kWords - 1 - i));
            PutBe16(table.data(), uint16_t(count - 1));
            return true;
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "BE=%d, Chip=%d, ODBT Block = 0x%04X(%d) content is WRONG.", be, chip,
                  unsigned(block), int(block));
    ui.messageBox(text, "ODBT Information", MessageIcon::Exclamation);
    return false;
}

}  // namespace nalor
