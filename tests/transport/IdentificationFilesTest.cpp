// The code file checks, the second-time check and the flash ID checks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeScsi.h"
#include "config/CodeFileImage.h"
#include "config/ConfigTestTemp.h"
#include "platform/Bytes.h"
#include "transport/Identification.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

// snprintf cuts a value too long for the fixed char arrays and always terminates it.
ProductionConfig ConfigFor(const fs::path& folder, const std::string& name) {
    ProductionConfig config;
    std::snprintf(config.llfPath, sizeof config.llfPath, "%s", folder.string().c_str());
    std::snprintf(config.llfFileName, sizeof config.llfFileName, "%s", name.c_str());
    return config;
}

// A zero-filled file of size bytes with the given headers.
struct HeaderAt {
    // Offset of the header within the file.
    size_t offset;
    // Word 0 of the header, stored as given: the offset from the header start at which the
    // signature is placed.
    uint32_t signatureAt;
    uint32_t signature;
    uint32_t version;
};
// The file is built in a string and written whole. Headers are applied in order, so a later one
// can overwrite an earlier one. Each header needs room for max(signatureAt + 4, 260) bytes past
// its offset.
void WriteCodeFile(const fs::path& path, size_t size, const std::vector<HeaderAt>& headers) {
    std::string bytes(size, '\0');
    for (const auto& h : headers) {
        auto* p = reinterpret_cast<uint8_t*>(bytes.data() + h.offset);
        PutLe32(p, h.signatureAt);
        // Pointers outside 4..2044 get no signature, so the reader sees none at those places.
        if (h.signatureAt >= 4 && h.signatureAt <= 2044) PutLe32(p + h.signatureAt, h.signature);
        // A pointer of 256 would have the version overwrite the signature, so the version is
        // skipped in that case.
        if (h.signatureAt != 256) PutLe32(p + 256, h.version);
    }
    testing::WriteBytes(path, bytes);
}

TEST(CodeFile, PathJoinsFolderAndName) {
    ProductionConfig config = ConfigFor("LLF", "QZ7150_LLF_A.bin");
    // The folder and the name are joined with a '/' separator.
    EXPECT_EQ(CodeFilePath(config), "LLF/QZ7150_LLF_A.bin");
}

TEST(CodeFile, RomRamMatchBySizeClass) {
    const fs::path dir = testing::FreshTestFolder();
    struct Case {
        size_t size;
        uint8_t type;
        bool romA, romB, romC, other;
    };
    // Only exactly 524288 bytes is type 0, and it matches every ROM. 230000 bytes is type 2 and
    // matches ROM B and C. 230001 and 524289 bytes are type 1 and match ROM A only. The unknown
    // ROM matches type 0 alone.
    const Case cases[] = {
        {524288, 0, true, true, true, true},
        {230000, 2, false, true, true, false},
        {230001, 1, true, false, false, false},
        {524289, 1, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        testing::WriteBytes(dir / "code.bin", std::string(c.size, '\0'));
        const std::pair<uint32_t, bool> roms[] = {{kRomA, c.romA}, {kRomB, c.romB}, {kRomC, c.romC}, {0x12345678, c.other}};
        for (const auto& [rom, expected] : roms) {
            ProductionConfig config = ConfigFor(dir, "code.bin");
            // The sentinel 9 shows the type is written on every call, including a conflict result
            // of 0.
            config.codeFileType = 9;
            EXPECT_EQ(CheckRomRamMatch(rom, config), expected ? 1 : 0) << std::hex << rom;
            EXPECT_EQ(config.codeFileType, c.type);  // stored on a conflict as well
        }
    }
}

TEST(CodeFile, MissingFileIsAConflictAndVersionZero) {
    const fs::path dir = testing::FreshTestFolder();
    // A directory named like the file must fail the same way as an absent file.
    fs::create_directories(dir / "folder.bin");
    for (const char* name : {"absent.bin", "folder.bin"}) {
        SCOPED_TRACE(name);
        ProductionConfig config = ConfigFor(dir, name);
        config.codeFileType = 9;
        EXPECT_EQ(CheckRomRamMatch(kRomA, config), 0);
        EXPECT_EQ(config.codeFileType, 9);
        EXPECT_EQ(ReadRamCodeVersion(kRomA, config), 0u);
    }
}

TEST(CodeFile, RamCodeVersionFromTheHeaderTheRomReads) {
    const fs::path dir = testing::FreshTestFolder();
    constexpr uint32_t kSig = 0x55AA0009;
    struct Case {
        const char* name;
        size_t size;
        HeaderAt header;
        uint32_t rom;
        uint32_t expected;
    };
    // ROM A reads a 262144-byte file's header at 2048, and ROM B reads a 196608-byte file's header
    // at 0x28000. A pointer of 0, 2045 or 0xFFFFFFF0, a wrong signature, or a header past the
    // file's end all give version 0. The 100000-byte file ends before 0x28000.
    const Case cases[] = {
        {"type 1", 262144, {2048, 0x40, kSig, 0x2B1E0101}, kRomA, 0x2B1E0101},
        {"type 2", 196608, {0x28000, 0x40, kSig, 0x261A1203}, kRomB, 0x261A1203},
        {"signature in the last word", 262144, {2048, 2044, kSig, 0x11112222}, kRomA, 0x11112222},
        {"pointer 0", 262144, {2048, 0, kSig, 0x11112222}, kRomA, 0},
        {"pointer 2045", 262144, {2048, 2045, kSig, 0x11112222}, kRomA, 0},
        {"pointer far beyond", 262144, {2048, 0xFFFFFFF0, kSig, 0x11112222}, kRomA, 0},
        {"wrong signature", 262144, {2048, 0x40, 0x55AA0008, 0x11112222}, kRomA, 0},
        {"header beyond the end", 100000, {0, 0x40, kSig, 0x11112222}, kRomB, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCodeFile(dir / "code.bin", c.size, {c.header});
        EXPECT_EQ(ReadRamCodeVersion(c.rom, ConfigFor(dir, "code.bin")), c.expected);
    }

    // A combined file keeps one header per ROM; any other ROM reads the file's start.
    WriteCodeFile(dir / "ab.bin", 524288,
                  {{0, 0x40, kSig, 0x0C0C0C0C}, {2048, 0x40, kSig, 0x0A0A0A0A}, {0x68000, 0x40, kSig, 0x0B0B0B0B}});
    // In the 524288-byte file ROM A reads the header at 2048 and ROM B the one at 0x68000, while
    // ROM C gets the one at 0.
    const ProductionConfig ab = ConfigFor(dir, "ab.bin");
    EXPECT_EQ(ReadRamCodeVersion(kRomA, ab), 0x0A0A0A0Au);
    EXPECT_EQ(ReadRamCodeVersion(kRomB, ab), 0x0B0B0B0Bu);
    EXPECT_EQ(ReadRamCodeVersion(kRomC, ab), 0x0C0C0C0Cu);
}

TEST(CodeFile, SampleCodeFilesReadBackTheirVersions) {
    const fs::path dir = testing::FreshTestFolder();
    for (const auto& sample : SampleCodeFiles()) {
        SCOPED_TRACE(sample.name);
        std::vector<uint8_t> image;
        ASSERT_TRUE(BuildCodeFileImage(sample.request, image));
        testing::WriteBytes(dir / sample.name, std::string(image.begin(), image.end()));
        ProductionConfig config = ConfigFor(dir, sample.name);
        // Only ROMs with a nonzero version in the request are checked, and each must match and
        // read that version back.
        if (sample.request.versionRomA != 0) {
            EXPECT_EQ(CheckRomRamMatch(kRomA, config), 1);
            EXPECT_EQ(ReadRamCodeVersion(kRomA, config), sample.request.versionRomA);
        }
        if (sample.request.versionRomB != 0) {
            EXPECT_EQ(CheckRomRamMatch(kRomB, config), 1);
            EXPECT_EQ(ReadRamCodeVersion(kRomB, config), sample.request.versionRomB);
        }
    }
}

// Each mailbox word lives at the start of its own 512-byte block keyed by its address, where
// MemoryDrive serves dword reads.
struct MailboxRig : test::Rig<test::MemoryDrive> {
    explicit MailboxRig(uint32_t rom) { controller.selectMailbox(rom); }
    void setWord(uint32_t address, uint32_t value) {
        auto& block = scsi.memory[address];
        // Zero-filling first keeps stale bytes from trailing the new word.
        block.fill(0);
        PutLe32(block.data(), value);
    }
    uint32_t word(uint32_t address) const {
        auto it = scsi.memory.find(address);
        // Unwritten addresses read as 0, just as they do in the drive.
        return it == scsi.memory.end() ? 0 : GetLe32(it->second.data());
    }
};

TEST(SecondTimeCheck, LowHalfOfTheSecondTimeWordDecides) {
    struct Case {
        uint32_t rom;
        uint32_t secondTimeAddress;
        uint32_t mailbox0;
    };
    for (const Case& c : {Case{kRomA, 0xFFF60252, 0xFFF600CC}, Case{kRomB, 0xFFF60256, 0xFFF600E0}}) {
        SCOPED_TRACE(std::to_string(c.rom));
        // Only the low 16 bits decide. 0xABCD0000 has a zero low half, so like 0 it returns 0.
        for (uint32_t word : {0x00000000u, 0xABCD0000u}) {
            MailboxRig rig(c.rom);
            rig.setWord(c.secondTimeAddress, word);
            int32_t failureCode = 0;
            EXPECT_EQ(SecondTimeCheck(rig.transport, rig.slot, failureCode), 0);
            // No 0xE1 command means nothing was written.
            EXPECT_EQ(rig.scsi.count(0xE1), 0u);
        }
        MailboxRig rig(c.rom);
        rig.setWord(c.secondTimeAddress, 0x00000001);
        int32_t failureCode = 0;
        EXPECT_EQ(SecondTimeCheck(rig.transport, rig.slot, failureCode), 1);
        // A low half of 1 makes the check write 0xFD to mailbox word 0 and 0x17004 to 0xFFF6008C,
        // and it returns 1.
        EXPECT_EQ(rig.word(c.mailbox0), 0xFDu);
        EXPECT_EQ(rig.word(0xFFF6008C), 0x17004u);
        EXPECT_EQ(failureCode, 0);
    }
}

TEST(SecondTimeCheck, FailuresSetTheirCodes) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t address;
        int32_t code;
    };
    // Failing the second-time read sets 0x46, the marker write 0x51 and the 0xFFF6008C write 0x4B,
    // and every case returns 255.
    const Case cases[] = {
        {"read", 0xED, 0xFFF60252, 0x46},
        {"marker", 0xE1, 0xFFF600CC, 0x51},
        {"GCProducer entry", 0xE1, 0xFFF6008C, 0x4B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MailboxRig rig(kRomA);
        // A low half of 2 is nonzero, so the check goes on to both writes.
        rig.setWord(0xFFF60252, 0x2);
        rig.scsi.failCommand = [&](const test::MemoryDrive::Command& cmd) {
            return cmd.opcode == c.opcode && cmd.address == c.address;
        };
        int32_t failureCode = 0;
        EXPECT_EQ(SecondTimeCheck(rig.transport, rig.slot, failureCode), 255);
        EXPECT_EQ(failureCode, c.code);
    }
}

// The ID of (BE, CE, channel) in the 512-byte table.
void PutId(PortSlot& slot, int be, int ce, int ch, const std::array<uint8_t, 5>& id) {
    // IDs are 5 bytes, with channels 5 apart, BEs 10 apart and CEs 40 apart. (BE 1, CE 2, ch 1)
    // therefore starts at 80 + 10 + 5 = 95, and 8 CEs use the first 320 bytes.
    std::memcpy(slot.flashIdBuffer.data() + ce * 40 + be * 10 + ch * 5, id.data(), 5);
}

constexpr std::array<uint8_t, 5> kRef = {0x2C, 0x88, 0x04, 0x4B, 0xA9};
// Any ID different from kRef serves as the mismatch.
constexpr std::array<uint8_t, 5> kOther = {0x98, 0xDE, 0x94, 0x93, 0x76};

struct PresenceRig : test::Rig<test::ScriptedScsi> {
    PresenceRig() {
        slot.refFlashId = kRef;
        slot.idMismatch = 1;  // left over from an earlier drive
    }
    // Counts records equal to text exactly, where contains only finds a match.
    size_t traced(const std::string& text) const {
        size_t n = 0;
        for (const auto& r : trace.records()) n += r.text == text ? 1 : 0;
        return n;
    }
};

TEST(FlashPresence, BeZeroChannelZeroFourCes) {
    PresenceRig rig;
    // Only BE 0 channel 0 is filled, so 4 of the 64 positions hold IDs and 60 trace no ID.
    for (int ce = 0; ce < 4; ++ce) PutId(rig.slot, 0, ce, 0, kRef);
    BuildFlashPresenceMap(rig.transport, rig.slot);
    EXPECT_EQ(rig.slot.detectedBeCount, 1);
    EXPECT_EQ(rig.slot.detectedChCount, 1);
    EXPECT_EQ(rig.slot.detectedCeCount, 4);
    EXPECT_EQ(rig.slot.idMismatch, 0u);
    // Presence is indexed BE*16 + channel*8 + CE, so CEs 0..3 of BE 0 channel 0 are entries 0..3.
    for (int ce = 0; ce < 8; ++ce) EXPECT_EQ(rig.slot.flashPresence[ce], ce < 4 ? 1 : 0) << ce;
    EXPECT_EQ(rig.traced("No Flash IDs!!\n"), 60u);
    EXPECT_TRUE(rig.trace.contains("\nLast (BE_Num, CH_Num, CE_Num) => (01, 01, 04)\n"));
    EXPECT_TRUE(rig.trace.contains("\nDetected Info:\n[BE Number]: 01\n[CH Number]: 01\n[CE Number]: 04\n"));
}

TEST(FlashPresence, EmptyTableDetectsNothing) {
    PresenceRig rig;
    // The sentinel 7 shows every entry is rewritten even when nothing is found.
    rig.slot.flashPresence.fill(7);
    BuildFlashPresenceMap(rig.transport, rig.slot);
    EXPECT_EQ(rig.traced("No Flash IDs!!\n"), 64u);
    EXPECT_EQ(rig.slot.flashPresence, (std::array<uint8_t, 64>{}));
    EXPECT_EQ(rig.slot.detectedBeCount, 0);
    EXPECT_EQ(rig.slot.detectedChCount, 0);
    EXPECT_EQ(rig.slot.detectedCeCount, 0);
    EXPECT_EQ(rig.trace.records().back().text, "\nDetected No any IDs, BE_NUM: 0, CH_NUM: 0, CE_NUM: 0)\n");
}

TEST(FlashPresence, CountsAndMismatches) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 3>> present;  // BE, CE, channel holding kRef
        std::array<int, 3> mismatch;              // BE, CE, channel holding kOther; BE -1 = none
        uint8_t be, ch, ce;
    };
    std::vector<std::array<int, 3>> full;
    for (int be = 0; be < 4; ++be)
        for (int ce = 0; ce < 8; ++ce)
            for (int ch = 0; ch < 2; ++ch) full.push_back({be, ce, ch});
    // The cases expect three BEs to report 4, and the highest CE index 4 (five CEs) or 2 (three
    // CEs) to round up to 8 and 4. With two BEs the channel count is 2, even with only channel 0
    // used. A mismatched ID alone counts as present.
    const Case cases[] = {
        {"full", full, {-1, 0, 0}, 4, 2, 8},
        {"full with a mismatch", full, {2, 5, 1}, 4, 2, 8},
        {"three BEs count as four", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {-1, 0, 0}, 4, 2, 1},
        {"two BEs, five CEs", {{0, 0, 0}, {1, 4, 0}}, {-1, 0, 0}, 2, 2, 8},
        // Both channels of CE 0 settle the channel count at 2 for the CEs that follow.
        {"channels settle", {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {-1, 0, 0}, 1, 2, 2},
        {"one channel", {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {-1, 0, 0}, 1, 1, 4},
        {"a mismatch alone counts as present", {}, {0, 0, 1}, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceRig rig;
        for (const auto& p : c.present) PutId(rig.slot, p[0], p[1], p[2], kRef);
        // A mismatch BE of -1 marks a case without one.
        const bool mismatch = c.mismatch[0] >= 0;
        if (mismatch) PutId(rig.slot, c.mismatch[0], c.mismatch[1], c.mismatch[2], kOther);
        BuildFlashPresenceMap(rig.transport, rig.slot);
        EXPECT_EQ(rig.slot.detectedBeCount, c.be);
        EXPECT_EQ(rig.slot.detectedChCount, c.ch);
        EXPECT_EQ(rig.slot.detectedCeCount, c.ce);
        EXPECT_EQ(rig.slot.idMismatch, mismatch ? 1u : 0u);
        EXPECT_EQ(rig.traced("ID mismatch!!\n"), mismatch ? 1u : 0u);
        if (mismatch) {
            // The mismatch entry is 255. For (BE 2, CE 5, ch 1) that is index 32 + 8 + 5 = 45.
            EXPECT_EQ(rig.slot.flashPresence[c.mismatch[0] * 16 + c.mismatch[2] * 8 + c.mismatch[1]], 255);
        }
        for (const auto& p : c.present) {
            // In the full case the mismatch overwrote a kRef position, which now holds 255 instead
            // of 1.
            if (mismatch && p == c.mismatch) continue;
            EXPECT_EQ(rig.slot.flashPresence[p[0] * 16 + p[2] * 8 + p[1]], 1);
        }
    }
}

TEST(FlashIds, AllMatchOverTheGeometrysPositions) {
    PortSlot slot = MakeInitialSlot(0);
    for (int be = 0; be < 2; ++be)
        for (int ce = 0; ce < 4; ++ce) PutId(slot, be, ce, 0, kRef);
    // Channel 1 is compared only when Word is set, and BE 2 lies outside BENum 2, so at first both
    // kOther IDs are ignored.
    PutId(slot, 1, 3, 1, kOther);  // channel 1 is used only with Word
    PutId(slot, 2, 0, 0, kOther);  // BE 2 lies outside BENum 2

    FlashGeometry g;
    g.BENum = 2;
    g.Chip = 4;
    EXPECT_TRUE(AllFlashIdsMatch(g, kRef, slot.flashIdBuffer));
    g.Word = 1;
    EXPECT_FALSE(AllFlashIdsMatch(g, kRef, slot.flashIdBuffer));
    g.Word = 0;
    // Chip 5 reaches CE 4, which holds no kRef, so the match fails.
    g.Chip = 5;
    EXPECT_FALSE(AllFlashIdsMatch(g, kRef, slot.flashIdBuffer));

    // Geometries the table cannot describe never match; an empty one trivially does.
    PortSlot full = MakeInitialSlot(0);
    for (int be = 0; be < 4; ++be)
        for (int ce = 0; ce < 8; ++ce)
            for (int ch = 0; ch < 2; ++ch) PutId(full, be, ce, ch, kRef);
    FlashGeometry big;
    big.Word = 1;
    big.BENum = 4;
    big.Chip = 8;
    // Word 1 with BENum 4 and Chip 8 covers the whole table and matches; BENum 5 or Chip 255 go
    // beyond it and are rejected.
    EXPECT_TRUE(AllFlashIdsMatch(big, kRef, full.flashIdBuffer));
    big.BENum = 5;
    EXPECT_FALSE(AllFlashIdsMatch(big, kRef, full.flashIdBuffer));
    big.BENum = 4;
    big.Chip = 255;
    EXPECT_FALSE(AllFlashIdsMatch(big, kRef, full.flashIdBuffer));
    EXPECT_TRUE(AllFlashIdsMatch(FlashGeometry{}, kRef, slot.flashIdBuffer));
}

}  // namespace
}  // namespace nalor
