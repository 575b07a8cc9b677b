// ODBT files: placement of a CE in the package files, removing the ODBT block from its own list,
// the summary text, and whole saves against a simulated drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LlfOdbtFirmware.h"
#include "LlfTestRig.h"
#include "config/ConfigTestTemp.h"
#include "llf/OdbtFiles.h"

namespace nalor {
namespace {

// Lays out an image as word 0 = count, then entries from word 1, then the trailer. Passing count ≥
// 0 writes a count that disagrees with the entries. The trailer is written last, so it wins over
// any entry that reached its word.
OdbtImage Image(const std::vector<uint16_t>& entries, uint16_t trailer = 0xA55A, int count = -1) {
    OdbtImage image{};
    SetOdbtWord(image, 0, count < 0 ? uint16_t(entries.size()) : uint16_t(count));
    for (size_t i = 0; i < entries.size() && i + 1 <= kOdbtTrailerWord; ++i) SetOdbtWord(image, i + 1, entries[i]);
    SetOdbtWord(image, kOdbtTrailerWord, trailer);
    return image;
}

std::vector<uint16_t> Entries(const OdbtImage& image) {
    std::vector<uint16_t> out;
    // Reads as many entries as word 0 claims, but never the trailer word or beyond.
    for (size_t i = 1; i <= OdbtWord(image, 0) && i < kOdbtTrailerWord; ++i) out.push_back(OdbtWord(image, i));
    return out;
}

TEST(OdbtFiles, PackageAndSlotForBothBusWidths) {
    struct Case {
        uint8_t bus16, perPackage;
        uint32_t x, package, slot;
    };
    // The rows encode an 8-bit rule: package = (x / 2 / perPackage) * 2 + x % 2 and slot = (x / 2)
    // % perPackage. With two per package, x = 5 gives package 3, slot 0. On a 16-bit bus, package
    // = x / (2 * perPackage) and slot = x % (2 * perPackage).
    const Case cases[] = {
        // 8-bit bus: the channels have separate files.
        {0, 2, 0, 0, 0}, {0, 2, 2, 0, 1}, {0, 2, 1, 1, 0}, {0, 2, 3, 1, 1}, {0, 2, 4, 2, 0}, {0, 2, 5, 3, 0},
        {0, 1, 2, 2, 0},
        // 16-bit bus: both channels in one package file.
        {1, 2, 0, 0, 0}, {1, 2, 1, 0, 1}, {1, 2, 2, 0, 2}, {1, 2, 3, 0, 3}, {1, 2, 4, 1, 0}, {1, 2, 7, 1, 3},
        {1, 4, 5, 0, 5}, {1, 1, 1, 0, 1}, {1, 1, 2, 1, 0},
        // An unknown package size counts as one CE per package instead of dividing by zero.
        {0, 0, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.bus16) << "/" << int(c.perPackage) << "/x" << c.x);
        FlashGeometry g;
        g.IOBus16 = c.bus16;
        g.CEperPkg = c.perPackage;
        const OdbtFilePlace place = OdbtPlace(g, c.x);
        EXPECT_EQ(place.package, c.package);
        EXPECT_EQ(place.slot, c.slot);
    }
}

TEST(OdbtFiles, FileNamesFollowThePortSerial) {
    ProductionConfig config;
    test::SetField(config.portSerial[3], "SN0001");
    FlashGeometry g;
    g.CEperPkg = 2;
    // BE1, x = 5 with two CEs per package on an 8-bit bus is package 3, as in the placement table;
    // a trailing slash on the base is not doubled.
    EXPECT_EQ(MakeOdbtFileName("/base", config, 3, g, 1, 5), "/base/SaveODBT/SN0001/ODBT_BE1_PKG3.bin");
    EXPECT_EQ(MakeOdbtFileName("/base/", config, 3, g, 0, 0), "/base/SaveODBT/SN0001/ODBT_BE0_PKG0.bin");
    // A serial of 20 characters fills its field; nothing is read beyond it.
    test::SetField(config.portSerial[3], std::string(30, 'A'));
    EXPECT_EQ(OdbtFolder("/b", config, 3), "/b/SaveODBT/" + std::string(20, 'A'));
    // An empty serial, a dot name or one with a path separator yields an empty name instead of a
    // path.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        test::SetField(config.portSerial[3], bad);
        EXPECT_EQ(MakeOdbtFileName("/b", config, 3, g, 0, 0), "") << bad;
    }
    // Port indexes 16 and −1 both give an empty folder.
    EXPECT_EQ(OdbtFolder("/b", config, 16), "");
    EXPECT_EQ(OdbtFolder("/b", config, -1), "");
}

TEST(OdbtFiles, RemoveOwnBlock) {
    std::vector<std::string> notes;
    OdbtImage image = Image({0x0012, 0x0FFF, 0x0024});
    // Returns 1 when the block was listed and removed; a removal that succeeds adds no note.
    EXPECT_EQ(RemoveOwnBlock(image, 0, 1, 0x0FFF, &notes), 1);
    EXPECT_EQ(Entries(image), (std::vector<uint16_t>{0x0012, 0x0024}));
    EXPECT_EQ(OdbtWord(image, 3), 0);  // the word after the old last entry moved down
    EXPECT_EQ(OdbtWord(image, kOdbtTrailerWord), 0xA55A);
    EXPECT_TRUE(notes.empty());

    // Not listed, no entries, or an impossible count: unchanged, with the message.
    for (int count : {3, 0, 600}) {
        SCOPED_TRACE(count);
        notes.clear();
        OdbtImage other = Image({0x0012, 0x0FFF, 0x0024}, 0xA55A, count);
        const OdbtImage before = other;
        // Block 0x0777 is used only with the true count, because 0x0FFF is listed there; with
        // count 0 or 600 even a listed block is refused.
        EXPECT_EQ(RemoveOwnBlock(other, 1, 2, count == 3 ? 0x0777 : 0x0FFF, &notes), 0);
        EXPECT_EQ(other, before);
        ASSERT_EQ(notes.size(), 1u);
    }
    // The note names the BE, the chip and the block in hex and decimal.
    EXPECT_EQ(notes.back(), "BE=1, Chip=2, ODBT Block = 0x0FFF(4095) content is WRONG.");

    // A full list of 510: the last entry moves down, the trailer stays.
    std::vector<uint16_t> full(510);
    // Entry i holds i + 100, so the list runs from 100 to 609 and the shift leaves 609 in word
    // 509.
    for (size_t i = 0; i < full.size(); ++i) full[i] = uint16_t(i + 100);
    image = Image(full, 0xBEEF);
    EXPECT_EQ(RemoveOwnBlock(image, 0, 0, 100, nullptr), 1);
    EXPECT_EQ(OdbtWord(image, 0), 509);
    EXPECT_EQ(OdbtWord(image, 509), 609);
    EXPECT_EQ(OdbtWord(image, 510), 0xBEEF);  // the trailer, moved down from word 511
    EXPECT_EQ(OdbtWord(image, kOdbtTrailerWord), 0xBEEF);
}

TEST(OdbtFiles, ListsLongerThanTheImageHoldsAreCut) {
    std::vector<uint16_t> full(510);
    for (size_t i = 0; i < full.size(); ++i) full[i] = uint16_t(i + 100);
    for (int count : {511, 512}) {
        SCOPED_TRACE(count);
        std::vector<std::string> notes;
        OdbtImage image = Image(full, 0xBEEF, count);
        // Counts of 511 and 512 are cut to 510 first, then removing 104 leaves 509. Entry 104 sat
        // in word 5, which now holds the next value, 105.
        EXPECT_EQ(RemoveOwnBlock(image, 0, 0, 104, &notes), 1);
        EXPECT_EQ(OdbtWord(image, 0), 509);
        EXPECT_EQ(OdbtWord(image, 5), 105);
        EXPECT_EQ(OdbtWord(image, kOdbtTrailerWord), 0xBEEF);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], "BE=0, Chip=0, ODBT lists " + std::to_string(count) +
                                " defect blocks; only the first 510 are kept.");
        // The summary lists what is left, never more than the image holds.
        const std::string text = OdbtInfoText(image, 0, 0, 104);
        EXPECT_NE(text.find("defect count = 509\n"), std::string::npos);
        // 0x0261 is 609, the last value of the list.
        EXPECT_NE(text.find("        defect block_509 = 0x0261(609)\n"), std::string::npos);
        EXPECT_EQ(text.find("block_510"), std::string::npos);
    }
}

TEST(OdbtFiles, InfoText) {
    const OdbtImage image = Image({0x0012, 0x0024});
    // A header, one line per entry with a two-digit index, then a blank line, all with \n endings.
    EXPECT_EQ(OdbtInfoText(image, 1, 3, 0x0FFF),
              "BE1, Chip3, ODBT Block = 0x0FFF(4095), defect count = 2\n"
              "        defect block_01 = 0x0012(18)\n"
              "        defect block_02 = 0x0024(36)\n"
              "\n");
    // A wrong count shows in the header, without entry lines.
    EXPECT_EQ(OdbtInfoText(Image({1}, 0, 0xFFFF), 0, 0, 7), "BE0, Chip0, ODBT Block = 0x0007(7), defect count = 65535\n\n");
}

TEST(OdbtFiles, SaveImageIntoItsSlot) {
    const auto dir = testing::FreshTestFolder();
    const std::string path = (dir / "ODBT_BE0_PKG0.bin").string();
    const OdbtImage first = Image({1, 2});
    const OdbtImage second = Image({3});
    // Each image takes a 1024-byte slot; writing slot 1 of a new file zero-fills slot 0, giving
    // 2048 bytes.
    EXPECT_EQ(SaveOdbtImage(first, path, 1), 1);
    std::string bytes = testing::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 2048u);
    EXPECT_EQ(bytes.substr(0, 1024), std::string(1024, '\0'));
    EXPECT_EQ(bytes.substr(1024), std::string(first.begin(), first.end()));
    // Slot 0 later: slot 1 stays.
    EXPECT_EQ(SaveOdbtImage(second, path, 0), 1);
    bytes = testing::ReadBytes(path);
    EXPECT_EQ(bytes.substr(0, 1024), std::string(second.begin(), second.end()));
    EXPECT_EQ(bytes.substr(1024), std::string(first.begin(), first.end()));
    // A missing folder is not created; the save returns 0.
    EXPECT_EQ(SaveOdbtImage(first, (dir / "missing" / "x.bin").string(), 0), 0);
}

// Whole saves: four CE positions on one BE (two CEs per channel, two CEs per package).
class OdbtSaveTest : public ::testing::Test {
protected:
    // Every CE x of BE0 gets ODBT block 0x1000 + x and lists that block between two others. A save
    // that removes its own block therefore leaves the two values that Saved expects.
    OdbtSaveTest() {
        rig.station.controller.selectMailbox(kRomA);
        // The firmware shares the script, so tests can change CE content after installing it.
        rig.installFirmware<test::OdbtFirmware>(script);
        test::SetField(rig.config.portSerial[0], "SN0001");
        geometry.BENum = 1;
        geometry.Chip = 2;
        geometry.Word = 1;
        geometry.CEperPkg = 2;
        for (uint32_t x = 0; x < 4; ++x) {
            const uint16_t block = uint16_t(0x1000 + x);
            geometry.OdbtBlock[0][x] = block;
            script->ce(0, x).odbtEntries = {uint16_t(0x10 + x), block, uint16_t(0x20 + x)};
            script->ce(0, x).trailer = uint16_t(0x7700 + x);
        }
    }

    int save(std::vector<std::string>* messages = nullptr) {
        return SaveOdbts(rig.transport, rig.slot, rig.config, geometry, base.string(), messages);
    }
    std::filesystem::path folder() const { return base / "SaveODBT" / "SN0001"; }
    std::string slotBytes(const std::string& file, size_t slot) const {
        const std::string bytes = testing::ReadBytes(folder() / file);
        // Empty when the file is too short to hold the slot, so a comparison fails instead of
        // throwing.
        return bytes.size() < (slot + 1) * 1024 ? std::string() : bytes.substr(slot * 1024, 1024);
    }
    // The expected slot content: the own block removed, the two others kept and the CE's trailer
    // unchanged.
    static std::string Saved(uint32_t x) {
        const OdbtImage image = Image({uint16_t(0x10 + x), uint16_t(0x20 + x)}, uint16_t(0x7700 + x));
        return std::string(image.begin(), image.end());
    }

    std::shared_ptr<test::OdbtScript> script = std::make_shared<test::OdbtScript>();
    test::LlfTestRig rig;
    FlashGeometry geometry;
    std::filesystem::path base = testing::FreshTestFolder();
};

TEST_F(OdbtSaveTest, EightBitBusKeepsTheChannelsApart) {
    ASSERT_EQ(save(), 1);
    // On an 8-bit bus x = 0 and 2 share PKG0 and x = 1 and 3 share PKG1, in slots 0 and 1.
    EXPECT_TRUE(slotBytes("ODBT_BE0_PKG0.bin", 0) == Saved(0));
    EXPECT_TRUE(slotBytes("ODBT_BE0_PKG0.bin", 1) == Saved(2));
    EXPECT_TRUE(slotBytes("ODBT_BE0_PKG1.bin", 0) == Saved(1));
    EXPECT_TRUE(slotBytes("ODBT_BE0_PKG1.bin", 1) == Saved(3));
    const std::string info = testing::ReadBytes(folder() / "ODBT_Info.txt");
    // The summary file uses \r\n endings, unlike OdbtInfoText, and starts with Chip0.
    EXPECT_EQ(info.find("BE0, Chip0, ODBT Block = 0x1000(4096), defect count = 2\r\n"
                        "        defect block_01 = 0x0010(16)\r\n"
                        "        defect block_02 = 0x0020(32)\r\n"
                        "\r\n"
                        "BE0, Chip1, ODBT Block = 0x1001(4097), defect count = 2\r\n"),
              0u);
    EXPECT_NE(info.find("BE0, Chip3, ODBT Block = 0x1003(4099), defect count = 2\r\n"
                        "        defect block_01 = 0x0013(19)\r\n"
                        "        defect block_02 = 0x0023(35)\r\n\r\n"),
              std::string::npos);
    // One step 0x17 per CE with its block, not polled, and a clean error code.
    const auto reads = script->stepsOf(0x17);
    ASSERT_EQ(reads.size(), 4u);
    // The step word carries the CE position above bit 16 and param1 carries its block.
    EXPECT_EQ(reads[3].step, 0x17u | 3u << 16);
    EXPECT_EQ(reads[3].param1, 0x1003u);
    EXPECT_EQ(rig.slot.errorCode, 0);
}

TEST_F(OdbtSaveTest, SixteenBitBusPutsBothChannelsInOnePackage) {
    geometry.IOBus16 = 1;
    ASSERT_EQ(save(), 1);
    // On a 16-bit bus all four CEs fill slots 0 to 3 of PKG0, and PKG1 is never created.
    for (uint32_t x = 0; x < 4; ++x) EXPECT_TRUE(slotBytes("ODBT_BE0_PKG0.bin", x) == Saved(x)) << x;
    EXPECT_FALSE(std::filesystem::exists(folder() / "ODBT_BE0_PKG1.bin"));
}

TEST_F(OdbtSaveTest, CesWithoutAnOdbtBlockAreSkippedAndASecondSaveReplaces) {
    ASSERT_EQ(save(), 1);
    // Block 0 marks x = 3 as having no ODBT block, so only three reads are added and the summary
    // loses Chip3.
    geometry.OdbtBlock[0][3] = 0;
    script->ce(0, 0).odbtEntries = {0x0055, 0x1000};
    ASSERT_EQ(save(), 1);
    // Removing 0x1000 from {0x0055, 0x1000} leaves one entry with CE 0's trailer.
    const OdbtImage changed = Image({0x0055}, 0x7700);
    EXPECT_TRUE(slotBytes("ODBT_BE0_PKG0.bin", 0) == std::string(changed.begin(), changed.end()));
    // Saving one slot leaves the file's other slots untouched.
    EXPECT_TRUE(slotBytes("ODBT_BE0_PKG1.bin", 1) == Saved(3));  // left from the first save
    const std::string info = testing::ReadBytes(folder() / "ODBT_Info.txt");
    EXPECT_EQ(info.find("BE0, Chip0, ODBT Block = 0x1000(4096), defect count = 1\r\n"), 0u);
    EXPECT_EQ(info.find("Chip3"), std::string::npos);
    EXPECT_EQ(script->stepsOf(0x17).size(), 4u + 3u);
}

TEST_F(OdbtSaveTest, SummaryThatCannotBeCreated) {
    // A folder in place of the summary file makes the save return 0, while the package images are
    // still written.
    std::filesystem::create_directories(folder() / "ODBT_Info.txt");  // a folder where the file should go
    EXPECT_EQ(save(), 0);
    EXPECT_TRUE(rig.trace.contains("Can not create"));
    // The images are saved all the same.
    EXPECT_TRUE(slotBytes("ODBT_BE0_PKG1.bin", 1) == Saved(3));
}

TEST_F(OdbtSaveTest, WrongContentAndUnwritableFilesAreReported) {
    script->ce(0, 1).badCount = true;
    // PKG0 being a folder fails x = 0 and 2, while x = 1 and 3 go to PKG1. The messages come in CE
    // order: PKG0 for x = 0, the bad count of x = 1, then PKG0 again for x = 2.
    std::filesystem::create_directories(folder() / "ODBT_BE0_PKG0.bin");  // x = 0 and 2 cannot be written
    std::vector<std::string> messages;
    EXPECT_EQ(save(&messages), 0);
    const std::string path = (folder() / "ODBT_BE0_PKG0.bin").string();
    EXPECT_EQ(messages, (std::vector<std::string>{"Can not open file: " + path + " \n for saving ODBT",
                                                   "BE=0, Chip=1, ODBT Block = 0x1001(4097) content is WRONG.",
                                                   "Can not open file: " + path + " \n for saving ODBT"}));
    EXPECT_TRUE(rig.trace.contains("content is WRONG."));
    // The bad count shows as 65535 in the summary, with no entry lines.
    EXPECT_NE(testing::ReadBytes(folder() / "ODBT_Info.txt").find("BE0, Chip1, ODBT Block = 0x1001(4097), defect count = 65535\r\n\r\n"),
              std::string::npos);
}

TEST_F(OdbtSaveTest, StepThatCannotBeSentEndsTheSave) {
    // With the drive unplugged no step reaches the firmware, yet the summary file exists after the
    // failed save.
    rig.backend.unplug(rig.devicePath);
    EXPECT_EQ(save(), 0);
    EXPECT_TRUE(script->stepsOf(0x17).empty());
    EXPECT_TRUE(std::filesystem::exists(folder() / "ODBT_Info.txt"));
}

}  // namespace
}  // namespace nalor
