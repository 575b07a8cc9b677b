// The system-area content builder: the firmware's parameter block read from a simulated drive,
// completed with the parameter files and the station's values, and written back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LlfTestRig.h"
#include "SystemAreaContentProbe.h"
#include "config/ConfigTestTemp.h"
#include "transport/ResultCodes.h"
#include "llf/SystemAreaContent.h"
#include "platform/Bytes.h"
#include "config/SharedConfig.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using test::kOpMemoryRead;
using test::kOpMemoryWrite;

// Passed to the builder as the RAM code version; the composed block stores it unchanged at offset
// 204.
constexpr uint32_t kRamCodeVersion = 0x251A10E6;

std::string Text(const ParamBlock& image, size_t offset, size_t length) {
    // The length is taken as given, embedded NULs included, so padding is compared too.
    return std::string(reinterpret_cast<const char*>(image.bytes.data() + offset), length);
}

// The firmware's proposal: recognisable system-area numbers, an ECC byte, stale ATA strings
// and an empty SLC table.
ParamBlock FirmwareBlock() {
    ParamBlock block;
    // Distinct values let the tests check which slot field each block number reaches.
    block.put(sysarea::kSBlock0, 2, 0x0101);
    block.put(sysarea::kSBlock1, 2, 0x0102);
    block.put(sysarea::kParamGroup0, 2, 0x0201);
    block.put(sysarea::kCodeGroup0, 2, 0x0301);
    block.put(sysarea::kParamGroup1, 2, 0x0202);
    block.put(sysarea::kCodeGroup1, 2, 0x0302);
    block.bytes[sysarea::kSmallPartitionEcc] = 0x2A;
    std::memset(block.bytes.data() + sysarea::kModel, 'm', 40);
    std::memset(block.bytes.data() + sysarea::kSerial, 's', 20);
    std::memset(block.bytes.data() + sysarea::kFirmwareRevision, 'f', 8);
    // This marks a byte of the pattern list, so the tests can see whether a pattern write reached
    // it.
    block.bytes[sysarea::kPatterns + 3] = 0x77;
    block.bytes[812] = 0x5C;  // first SATA PHY byte
    return block;
}

struct ContentRig {
    explicit ContentRig(const std::string& profile = "rom-a") : rig(profile) {
        // The clock is fixed so that the packed timestamp at offset 216 is predictable.
        std::tm at{};
        at.tm_year = 2024 - 1900;
        at.tm_mon = 2;
        at.tm_mday = 5;
        at.tm_hour = 14;
        at.tm_min = 7;
        rig.clock.setLocalTime(at);
        rig.slot.groupCount = 100;
        // The block stores the good group count, 100 − 7 = 93, at offset 472.
        rig.slot.badGroups = 7;
        pokeBlock(FirmwareBlock());
    }

    // The drive keeps the block with its words reversed; the block is taken by value, so the
    // caller's copy is not changed. peekBlock reverses again to read it back.
    void pokeBlock(ParamBlock block, uint32_t address = kParamBlockAddress) {
        block.reverseWords();
        rig.drive->pokeMemory(address, block.bytes.data(), block.bytes.size());
    }
    ParamBlock peekBlock(uint32_t address = kParamBlockAddress) const {
        ParamBlock block;
        rig.drive->peekMemory(address, block.bytes.data(), block.bytes.size());
        block.reverseWords();
        return block;
    }
    bool build() { return BuildSystemAreaContent(rig.env, rig.slot, rig.config, kRamCodeVersion); }

    test::LlfTestRig rig;
    // Declared after rig, so rig.link already exists when the probe hooks into it.
    test::MemoryProbe probe{rig.link};
};

TEST(SystemAreaContent, ComposesTheBlockFromFirmwareFilesAndStation) {
    ContentRig c;
    c.rig.station.settings.asic = 2;
    c.rig.station.settings.bch = 40;
    ASSERT_TRUE(c.build()) << c.rig.slot.errorCode;
    const ParamBlock image = c.peekBlock();

    EXPECT_EQ(image.bytes[176], 4);
    EXPECT_EQ(image.bytes[177], 4);
    EXPECT_EQ(image.bytes[178], 4);  // ROM A
    EXPECT_EQ(image.bytes[179], 2);
    EXPECT_EQ(image.bytes[182], 1);     // byte 1 of the station's table 0..63
    EXPECT_EQ(image.bytes[183], 0x2A);  // PARTI_SHIFT 2 from the flash file: 4 pages, byte 71
    // The slot keeps bytes 182 and 183, which the ROM B write later uses as its back-door page and
    // S-block ECC.
    EXPECT_EQ(c.rig.slot.systemWriteValues, (std::array<uint8_t, 2>{1, 0x2A}));
    EXPECT_EQ(image.get(202, 2), 4628u);
    EXPECT_EQ(image.get(204, 4), kRamCodeVersion);
    // Packed time fields: tm_year − 80 = 44 from bit 25, month 3 (tm_mon 2 plus one) from bit 21,
    // day 5 from bit 16, hour 14 from bit 8 and minute 7 in the low byte.
    EXPECT_EQ(image.get(216, 4), 44u << 25 | 3u << 21 | 5u << 16 | 14u << 8 | 7u);
    EXPECT_EQ(Text(image, 404, 40), std::string("NALOR SIM SSD 128GB ") + std::string(20, '\0'));
    EXPECT_EQ(Text(image, 444, 20), std::string("NS2612000001") + std::string(8, '\0'));
    EXPECT_EQ(Text(image, 464, 8), std::string("SIM1.00") + '\0');
    EXPECT_EQ(image.get(472, 4), 93u);
    EXPECT_EQ(image.bytes[504], 0);
    EXPECT_EQ(image.bytes[505], 0x1E);
    EXPECT_EQ(image.get(506, 2), 1u);
    EXPECT_EQ(image.bytes[1000], 0);
    EXPECT_EQ(image.get(1004, 2), 0x20u);
    EXPECT_EQ(image.get(1006, 2), 0x20u);
    // Outside self-test mode the self-test fields keep the firmware's bytes.
    EXPECT_EQ(image.bytes[487], 0);
    EXPECT_EQ(image.bytes[512], 0);
    // From the flash and DRAM parameter files.
    EXPECT_EQ(image.get(0x1C, 4), 0x00010203u);
    EXPECT_EQ(image.get(1010, 2), 0xE006u);
    EXPECT_EQ(image.bytes[1012], 64);
    // Bytes 928 to 991 hold the station's 64-entry table, which here counts 0 to 63; byte 182
    // repeats entry 1.
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(image.bytes[928 + i], i);

    EXPECT_EQ(c.rig.station.slcTable.eraseEndurance(), 3000);  // gulEraseEndurance of the flash file
    EXPECT_EQ(c.rig.slot.sBlocks, (std::array<uint16_t, 2>{0x0101, 0x0102}));
    EXPECT_EQ(c.rig.slot.systemGroupBlocks, (std::array<uint16_t, 4>{0x0201, 0x0301, 0x0202, 0x0302}));
    // The block moves in two transfers 0x200 bytes apart, read first and written back at the same
    // addresses.
    EXPECT_EQ(c.probe.addresses(kOpMemoryRead), (std::vector<uint32_t>{0x80400000, 0x80400200}));
    EXPECT_EQ(c.probe.addresses(kOpMemoryWrite), (std::vector<uint32_t>{0x80400000, 0x80400200}));
    EXPECT_EQ(c.rig.slot.errorCode, 0);
}

TEST(SystemAreaContent, RomBControllerByte) {
    ContentRig c("rom-b");
    c.rig.slot.romVersion = kRomB;
    c.rig.station.controller.setIdentifiedRomOnce(kRomB);
    ASSERT_TRUE(c.build()) << c.rig.slot.errorCode;
    // A ROM B controller sets byte 178 to 6 where ROM A gives 4.
    EXPECT_EQ(c.peekBlock().bytes[178], 6);
}

TEST(SystemAreaContent, WithoutFilesOrStringsTheFirmwareKeepsItsOwn) {
    ContentRig c;
    c.rig.config.iniFileName[0] = '\0';
    c.rig.config.dramIniPath[0] = '\0';
    c.rig.config.model[0] = '\0';
    c.rig.config.serial[0] = '\0';
    c.rig.config.firmVer[0] = '\0';
    c.rig.station.settings.uiMode = 1;
    ASSERT_TRUE(c.build()) << c.rig.slot.errorCode;
    const ParamBlock image = c.peekBlock();
    EXPECT_EQ(Text(image, 404, 40), std::string(40, 'm'));
    EXPECT_EQ(Text(image, 444, 20), std::string(20, 's'));
    // Without a configured revision, "V" is followed by the low 16 bits of the RAM code version in
    // decimal: 0x10E6 = 4326.
    EXPECT_EQ(Text(image, 464, 8), std::string("V4326") + std::string(3, '\0'));
    // With no flash file, offset 0x1C keeps the firmware's zero.
    EXPECT_EQ(image.get(0x1C, 4), 0u);
    EXPECT_EQ(image.get(1010, 4), 0x00002002u);  // the DRAM defaults
    EXPECT_EQ(image.bytes[1000], 1);
    EXPECT_EQ(image.bytes[183], 0x2A);  // the firmware's PARTI_SHIFT 0: one page, byte 71
}

TEST(SystemAreaContent, SortingBoardWritesBothBlocksInterleaved) {
    const fs::path folder = testing::FreshTestFolder();
    testing::WriteBytes(folder / "Sort.ini", "FLASH_CFG = 0x12345678\r\n");
    ContentRig c;
    c.rig.config.testMode = 3;
    test::SetField(c.rig.config.sortIniPath, folder.string());
    test::SetField(c.rig.config.sortIniFileName, "Sort.ini");
    ASSERT_TRUE(c.build()) << c.rig.slot.errorCode;

    // The transfers alternate: the first image's first half, the second image's first half, then
    // both second halves.
    EXPECT_EQ(c.probe.addresses(kOpMemoryWrite),
              (std::vector<uint32_t>{0x80400000, 0x80400400, 0x80400200, 0x80400600}));
    const ParamBlock first = c.peekBlock();
    const ParamBlock second = c.peekBlock(sysarea::kSecondImageAddress);
    EXPECT_EQ(first.get(0x1C, 4), 0x00010203u);
    // FLASH_CFG from the sorting file lands only in the second image.
    EXPECT_EQ(second.get(0x1C, 4), 0x12345678u);
    // Otherwise the second block is the first, self-test fields included.
    ParamBlock expected = first;
    expected.put(0x1C, 4, 0x12345678);
    EXPECT_EQ(second.bytes, expected.bytes);
    EXPECT_EQ(first.bytes[504], 3);
    // Test mode 3 is nonzero, so the self-test fields are written: the mode at byte 504 and the
    // threshold at byte 487.
    EXPECT_EQ(first.bytes[487], 0x14);
}

TEST(SystemAreaContent, SlcTableIsAdoptedOrHandedOut) {
    ContentRig c;
    ParamBlock carrying = FirmwareBlock();
    for (size_t i = 0; i < 64; ++i) carrying.bytes[928 + i] = uint8_t(0x80 + i);

    // A drive with a table while a skip value is set does not change the station's table.
    c.rig.station.skipNext = 1;
    c.pokeBlock(carrying);
    ASSERT_TRUE(c.build());
    EXPECT_EQ(c.peekBlock().bytes[929], 1);
    EXPECT_EQ(c.rig.station.slcTable.at(1), 1);

    // Without skip values the drive's table becomes the station's ...
    c.rig.station.skipNext = 0;
    c.pokeBlock(carrying);
    ASSERT_TRUE(c.build());
    EXPECT_EQ(c.peekBlock().bytes[182], 0x81);
    // Adopting the table also changes the derived byte 182 and the slot value taken from it: 0x80
    // + 1 = 0x81.
    EXPECT_EQ(c.rig.slot.systemWriteValues[0], 0x81);
    EXPECT_EQ(c.rig.station.slcTable.at(63), 0x80 + 63);

    // ... and the next drive without one receives it.
    c.pokeBlock(FirmwareBlock());
    ASSERT_TRUE(c.build());
    const ParamBlock image = c.peekBlock();
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(image.bytes[928 + i], 0x80 + i);
    EXPECT_EQ(image.bytes[182], 0x81);
}

struct SerialRig : ContentRig {
    SerialRig() {
        folder = testing::FreshTestFolder();
        // The run's config names its own file in a fresh folder, so saving the increased base can
        // be checked on disk.
        test::SetField(rig.config.ownPath, (folder / "Line.cfg").string());
        test::SetField(rig.config.serial, "SN0099");
        rig.config.incSerial = 1;
        rig.slot.portIndex = 3;
    }
    void share() {
        // replace copies the config as it stands now, so any setup must be done before share is
        // called.
        shared.replace(rig.config);
        rig.station.sharedConfig = &shared;
    }
    fs::path folder;
    SharedConfig shared;
};

TEST(SystemAreaContent, SerialIsTakenAndTheBaseIncreased) {
    SerialRig c;
    c.share();
    ASSERT_TRUE(c.build()) << c.rig.slot.errorCode;
    EXPECT_EQ(Text(c.peekBlock(), 444, 20), std::string("SN0099") + std::string(14, '\0'));
    // With incSerial set, the base moves from SN0099 to SN0100, and port 3's entry records the
    // number that was used.
    EXPECT_EQ(c.shared.baseSerial(), "SN0100");
    EXPECT_EQ(c.shared.portSerial(3), "SN0099");
    EXPECT_NE(testing::ReadBytes(c.folder / "Line.cfg").find("SERIAL=SN0100"), std::string::npos);
    // The run's own copy is never the station's record.
    EXPECT_STREQ(c.rig.config.serial, "SN0099");
}

TEST(SystemAreaContent, AskedSerialComesFromThePortEntry) {
    SerialRig c;
    c.rig.config.askSerial = 1;
    test::SetField(c.rig.config.portSerial[3], "TYPED-7");
    c.share();
    ASSERT_TRUE(c.build()) << c.rig.slot.errorCode;
    EXPECT_EQ(Text(c.peekBlock(), 444, 20), std::string("TYPED-7") + std::string(13, '\0'));
    // An entered serial leaves the base unchanged.
    EXPECT_EQ(c.shared.baseSerial(), "SN0099");
}

TEST(SystemAreaContent, WithoutStationRecordTheRunCopyGivesTheSerial) {
    SerialRig c;  // no shared record
    ASSERT_TRUE(c.build()) << c.rig.slot.errorCode;
    EXPECT_EQ(Text(c.peekBlock(), 444, 6), "SN0099");
    // Without a shared record nothing is saved, so the config file is never created.
    EXPECT_FALSE(fs::exists(c.folder / "Line.cfg"));
}

TEST(SystemAreaContent, FailuresLeaveTheirCodeAndWriteNothing) {
    struct Case {
        const char* name;
        void (*setup)(SerialRig&);
        int32_t code;
    };
    const Case cases[] = {
        {"flash file missing", [](SerialRig& c) { test::SetField(c.rig.config.iniFileName, "Missing.ini"); },
         kErrFlashParamOpen},
        {"flash file keyword", [](SerialRig& c) {
             // A line the flash file parser rejects.
             testing::WriteBytes(c.folder / "Bad.ini", "; fine\nGubcenum = 4\n");
             test::SetField(c.rig.config.iniPath, c.folder.string());
             test::SetField(c.rig.config.iniFileName, "Bad.ini");
         }, kErrFlashParamFormat},
        {"DRAM file missing", [](SerialRig& c) { test::SetField(c.rig.config.dramIniFileName, "Missing.ini"); },
         kErrDramParamLoad},
        {"DRAM file keyword", [](SerialRig& c) {
             testing::WriteBytes(c.folder / "BadDram.ini", "DRAM_SIZE = 4\n");
             test::SetField(c.rig.config.dramIniPath, c.folder.string());
             test::SetField(c.rig.config.dramIniFileName, "BadDram.ini");
         }, kErrDramParamFormat},
        {"sorting file missing", [](SerialRig& c) {
             c.rig.config.testMode = 3;
             test::SetField(c.rig.config.sortIniPath, c.folder.string());
             test::SetField(c.rig.config.sortIniFileName, "Missing.ini");
         }, kErrFlashParamOpen},
        {"serial save fails", [](SerialRig& c) {
             // The parent folder does not exist, so saving the increased base fails.
             test::SetField(c.rig.config.ownPath, (c.folder / "no-such-folder" / "Line.cfg").string());
         }, kErrSerialSave},
        {"block read fails", [](SerialRig& c) { c.probe.failAt = std::pair{kOpMemoryRead, 0x80400200u}; }, 255},
        {"block write fails", [](SerialRig& c) { c.probe.failAt = std::pair{kOpMemoryWrite, 0x80400200u}; }, 255},
    };
    for (const Case& k : cases) {
        SerialRig c;
        k.setup(c);
        c.share();
        EXPECT_FALSE(c.build()) << k.name;
        EXPECT_EQ(c.rig.slot.errorCode, k.code) << k.name;
        const auto writes = c.probe.addresses(kOpMemoryWrite);
        // A cut write can follow earlier writes that already went out, so only the other failures
        // must show no write at all.
        if (k.code != 255) {
            EXPECT_TRUE(writes.empty()) << k.name;
        }
    }
}

TEST(SystemAreaFields, EccValueAndPartitionCount) {
    struct Case {
        uint8_t partiShift;
        bool twoPlane;
        uint8_t value;
        uint8_t partitions;
    };
    const Case cases[] = {
        {2, false, 0x2A, 4},  // 4 pages: the firmware's byte 71
        {3, false, 22, 4},    // 8 pages: BCH
        {3, true, 0x2A, 2},   // halved to 4
        {4, true, 22, 3},
        {0x0B, false, 22, 4},  // only the low three bits count
        {0, true, 0x2A, 0xFF},  // (0 - 1) as the byte the firmware has always been given
    };
    for (const Case& c : cases) {
        ParamBlock image;
        image.bytes[12] = c.partiShift;
        // 0xDF has every bit except 0x20, so only bit 0x20 decides two-plane.
        image.bytes[47] = c.twoPlane ? 0x20 : 0xDF;
        image.bytes[71] = 0x2A;
        // The low three bits of byte 12, less one when two-plane, give the page shift. At 4 pages
        // or fewer (shift ≤ 2) the value is byte 71; otherwise it is the BCH passed in: shift 3
        // with two-plane gives 2, so 0x2A.
        EXPECT_EQ(SystemAreaEccValue(image, 22), c.value) << int(c.partiShift) << c.twoPlane;
        // With two-plane, byte 176 is the reduced shift as a byte (4 − 1 = 3); without it, every
        // case here gives 4.
        EXPECT_EQ(image.bytes[176], c.partitions) << int(c.partiShift) << c.twoPlane;
    }
}

TEST(SystemAreaFields, AtaStrings) {
    struct Case {
        std::string model;
        std::string stored;
    };
    const Case cases[] = {
        {"ABCDEFG", "ABCDEFG "},
        {"ABCDEFGH", "ABCDEFGH"},
        {std::string(39, 'x'), std::string(39, 'x') + ' '},
        {std::string(40, 'y'), std::string(40, 'y')},
        {std::string(45, 'z'), std::string(40, 'z')},
    };
    for (const Case& c : cases) {
        ParamBlock image;
        image.bytes.fill(0xEE);
        PutModelName(image, c.model);
        // An odd-length name gets one space, and the rest up to 40 bytes is NUL; longer names are
        // cut at 40. The 0xEE bytes on either side show that nothing is written outside the field.
        EXPECT_EQ(Text(image, 404, 40), c.stored + std::string(40 - c.stored.size(), '\0')) << c.model;
        EXPECT_EQ(image.bytes[403], 0xEE);
        EXPECT_EQ(image.bytes[444], 0xEE);
    }

    ParamBlock image;
    PutFirmwareRevision(image, "", 0x251910E6);
    EXPECT_EQ(Text(image, 464, 8), std::string("V4326") + std::string(3, '\0'));
    PutFirmwareRevision(image, "", 0xFFFF);
    // 0xFFFF gives V65535, which still fits the 8 bytes with two NULs.
    EXPECT_EQ(Text(image, 464, 8), std::string("V65535") + std::string(2, '\0'));
    PutFirmwareRevision(image, "FW012345", 0);
    EXPECT_EQ(Text(image, 464, 8), "FW012345");
    // A full 8-character revision leaves byte 472, just after the field, untouched.
    EXPECT_EQ(image.bytes[472], 0);
    PutSerialNumber(image, std::string(20, '9'));
    EXPECT_EQ(Text(image, 444, 20), std::string(20, '9'));
    // A full 20-character serial leaves byte 464, just after the field, untouched.
    EXPECT_EQ(image.bytes[464], 'F');
}

TEST(SystemAreaFields, SelfTestPatterns) {
    struct Case {
        const char* name;
        uint32_t testMode;
        size_t patternCount;
        bool whole;
        size_t expectedCopied;
    };
    const Case cases[] = {
        {"normal run writes no pattern", 0, 3, true, 0},
        {"empty list gives the single type 1", 1, 0, true, 1},
        {"three patterns", 1, 3, true, 3},
        {"300 patterns fill the field", 1, 300, true, 300},
        {"longer lists stop before the SATA PHY fields", 1, 511, false, 300},
    };
    for (const Case& c : cases) {
        ProductionConfig config;
        config.testMode = c.testMode;
        config.eccThreshold = 0x14;
        // The patterns cycle through 1 to 8, so a copy at the wrong offset shows up.
        for (size_t i = 0; i < c.patternCount; ++i) config.testPatterns[i] = uint8_t(1 + i % 8);
        ParamBlock image = FirmwareBlock();
        // The return value tells whether the whole list fit; 300 patterns from byte 512 end
        // exactly at 812, the first SATA PHY byte.
        EXPECT_EQ(PutSelfTestSettings(image, config, 0), c.whole) << c.name;
        EXPECT_EQ(image.bytes[487], c.testMode ? 0x14 : 0) << c.name;
        if (c.patternCount == 0) {
            // An empty list stores the single type 1 followed by a zero byte.
            EXPECT_EQ(image.bytes[512], 1) << c.name;
            EXPECT_EQ(image.bytes[513], 0) << c.name;
        }
        for (size_t i = 0; i < c.expectedCopied && c.patternCount != 0; ++i)
            ASSERT_EQ(image.bytes[512 + i], 1 + i % 8) << c.name << " " << i;
        if (c.expectedCopied < 4) {
            EXPECT_EQ(image.bytes[515], 0x77) << c.name;  // past the list: the firmware's
        }
        // Even the 511-pattern list stops before byte 812.
        EXPECT_EQ(image.bytes[812], 0x5C) << c.name;
    }
}

}  // namespace
}  // namespace nalor
