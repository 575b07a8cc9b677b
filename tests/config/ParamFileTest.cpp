/*
 * Tests the parameter-file parser and loaders. ParseParamLine classifies one line against a
 * keyword table. ApplyParamText and the flash and DRAM file loaders apply lines in order to a
 * ParamBlock image, and for flash to a GeometryList, stopping at the first unknown keyword.
 * LoadFlashParams and LoadDramParams pick the file from a ProductionConfig. Failures set a
 * numbered error code in the PortSlot and report through a RecordingUi, and the fixture gives each
 * test its own scratch folder and fresh state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/DramKeywordTable.h"
#include "config/FlashKeywordTable.h"
#include "config/ParamFile.h"
#include "platform/PathJoin.h"
#include "llf/ParamLoad.h"
#include "config/PartNames.h"
#include "config/ProductionConfig.h"
#include "platform/UiPort.h"
#include "llf/PortSlot.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

TEST(ParamLine, Parsing) {
    struct Case {
        const char* line;
        ParamLineKind kind;
        const char* keyword;
        uint32_t value;
    };
    // Keywords match case-sensitively and exactly, so a trailing CR or a section header is
    // Unknown. Blank and comment-only lines are Skip. A keyword alone, a negative number or a bare
    // 0x gives 0, and decimal or hex above 32 bits saturates at 0xFFFFFFFF.
    const Case cases[] = {
        {"gubCENum = 0x4 ; four CEs", ParamLineKind::Value, "gubCENum", 4},
        {"gubCENum", ParamLineKind::Value, "gubCENum", 0},
        {"gubCENum=0X1f", ParamLineKind::Value, "gubCENum", 0x1F},
        {"\tgabPhyBlksPerDie\t4152\n", ParamLineKind::Value, "gabPhyBlksPerDie", 4152},
        {"gubCENum=4;comment", ParamLineKind::Value, "gubCENum", 4},
        {"gubCENum = -3", ParamLineKind::Value, "gubCENum", 0},
        {"gubCENum = 0x", ParamLineKind::Value, "gubCENum", 0},
        {"gulDRAMSize = 99999999999", ParamLineKind::Value, "gulDRAMSize", 0xFFFFFFFF},
        {"gulDRAMSize = 0x123456789", ParamLineKind::Value, "gulDRAMSize", 0xFFFFFFFF},
        {"gulDRAMSize = 0xFFFFFFFF", ParamLineKind::Value, "gulDRAMSize", 0xFFFFFFFF},
        {"", ParamLineKind::Skip, nullptr, 0},
        {" \t = ", ParamLineKind::Skip, nullptr, 0},
        {"   ; gubCENum = 4", ParamLineKind::Skip, nullptr, 0},
        {";", ParamLineKind::Skip, nullptr, 0},
        {"Gubcenum = 4", ParamLineKind::Unknown, nullptr, 0},
        {"gubCENum\r", ParamLineKind::Unknown, nullptr, 0},  // CR only goes with the line end
        {"[FLASH]", ParamLineKind::Unknown, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ParamLine p = ParseParamLine(c.line, FlashKeywordTable());
        EXPECT_EQ(p.kind, c.kind);
        // Skip and Unknown lines carry no keyword, so the pointer is checked only where one is
        // expected. The value is checked for every case and must be 0 for those kinds.
        if (c.keyword) {
            ASSERT_NE(p.keyword, nullptr);
            EXPECT_EQ(p.keyword->name, c.keyword);
        }
        EXPECT_EQ(p.value, c.value);
    }
    // Only the first 511 characters count: a value pushed beyond them is missing.
    std::string longLine = "gubCENum" + std::string(503, ' ') + "7";
    // The line is 512 characters: 8 for the name, 503 spaces, then the 7 at position 512, where it
    // is dropped. Removing the first character breaks the name, giving Unknown. Removing one space
    // brings the 7 back inside the limit.
    EXPECT_EQ(ParseParamLine(longLine, FlashKeywordTable()).value, 0u);
    EXPECT_EQ(ParseParamLine(longLine.substr(1), FlashKeywordTable()).kind, ParamLineKind::Unknown);
    EXPECT_EQ(ParseParamLine(longLine.erase(8, 1), FlashKeywordTable()).value, 7u);
    // Each table knows only its own keywords: the DRAM table parses DRAM_ACTUAL_SIZE but not the
    // flash keyword gubCENum.
    EXPECT_EQ(ParseParamLine("DRAM_ACTUAL_SIZE 64", DramKeywordTable()).value, 64u);
    EXPECT_EQ(ParseParamLine("gubCENum 4", DramKeywordTable()).kind, ParamLineKind::Unknown);
}

class ParamFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // NALOR_TEST_TMP, when set, replaces the system temp folder. The folder name includes the
        // test name so tests do not share files, and it is wiped before and after each test.
        const char* base = std::getenv("NALOR_TEST_TMP");
        dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
               ("param_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        slot_ = MakeInitialSlot(0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& content) {
        fs::path p = dir_ / name;
        // Binary mode keeps CR LF pairs and embedded NUL bytes exactly as the tests give them.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    bool loadFlash(const std::string& content) {
        return LoadFlashParamFile(write("Flash.ini", content), slot_, image_, geometry_, ui_);
    }
    // snprintf cuts text that does not fit kPathSize and always leaves the field terminated.
    void configure(char (&field)[kPathSize], const std::string& text) {
        std::snprintf(field, kPathSize, "%s", text.c_str());
    }

    fs::path dir_;
    PortSlot slot_{};
    ParamBlock image_;
    GeometryList geometry_;
    RecordingUi ui_;
    ProductionConfig config_;
};

TEST_F(ParamFileTest, ValuesFillTheImageAndTheGeometry) {
    // The text mixes CRLF ends, comments, hex and decimal values, and a final line with no line
    // end. Each known line lands in the image, and rows with a geometry code also land in the
    // geometry list.
    ASSERT_TRUE(loadFlash("; sample\r\n"
                          "   ; indented comment\r\n"
                          "\r\n"
                          "gubCENum = 0x4 ; four\r\n"
                          "FLASH_CFG = 0x12345678\r\n"
                          "guwGangNum = 0x100\r\n"
                          "FLASH_IOBUS16 = 1\r\n"
                          "gubBEShift = 1\r\n"
                          "DIE_FACTOR = 0x04\r\n"
                          "gfSys16Fsh08"));  // last line without a line end, no value
    EXPECT_EQ(slot_.errorCode, 0);
    EXPECT_EQ(image_.bytes[0x119], 4);
    EXPECT_EQ(image_.get(0x1C, 4), 0x12345678u);
    EXPECT_EQ(image_.get(0x12C, 2), 0x100u);
    EXPECT_EQ(image_.bytes[0x118], 1);
    FlashGeometry g;
    // Word is preset to 9 to show that applyTo overwrites it from the value-less gfSys16Fsh08 line
    // with 0.
    g.Word = 9;
    geometry_.applyTo(g);
    EXPECT_EQ(g.Chip, 4);
    EXPECT_EQ(g.GangNum, 0x100);
    EXPECT_EQ(g.IOBus16, 1);
    // gubBEShift = 1 gives BENum 1 << 1 = 2. DIE_FACTOR = 4 gives DieLimit 1 << ((4 >> 2) & 7) =
    // 2.
    EXPECT_EQ(g.BENum, 2);
    EXPECT_EQ(g.DieLimit, 2);
    EXPECT_EQ(g.Word, 0);
    EXPECT_EQ(g.PhyBlksPerDie, 0);  // not in the file: untouched
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(ParamFileTest, KeywordWithoutValueSetsZero) {
    // The byte is preset to 7 so the test sees the value-less line write 0 over it. The geometry
    // code is still recorded, with value 0.
    image_.bytes[0x119] = 7;
    ASSERT_TRUE(loadFlash("gubCENum\n"));
    EXPECT_EQ(image_.bytes[0x119], 0);
    EXPECT_TRUE(geometry_.has(kGeoChip));
    EXPECT_EQ(geometry_.value(kGeoChip), 0u);
}

TEST_F(ParamFileTest, LaterLinesWin) {
    // Lines apply in file order, so the second gubCENum overwrites the first in both the image and
    // the geometry list.
    ASSERT_TRUE(loadFlash("gubCENum = 2\ngabPhyBlksPerDie = 100\ngubCENum = 4\n"));
    EXPECT_EQ(image_.bytes[0x119], 4);
    EXPECT_EQ(geometry_.value(kGeoChip), 4u);
}

// A file that sets every geometry code, some of them twice, loses none of them.
TEST_F(ParamFileTest, EveryGeometryCodeIsKept) {
    // Each geometry row is written with its own code number as value, so every field holds a
    // recognisable number. gubCENum is code 9, and its table line comes after the two leading
    // lines, so Chip ends at 9.
    std::string text = "gubCENum = 1\ngubCENum = 2\n";
    for (const auto& row : FlashKeywordTable())
        if (row.geometryCode != 0) text += std::string(row.name) + " = " + std::to_string(row.geometryCode) + "\n";
    ASSERT_TRUE(loadFlash(text));
    FlashGeometry g;
    geometry_.applyTo(g);
    for (uint8_t code = 1; code <= kGeometryCodeCount; ++code) {
        EXPECT_TRUE(geometry_.has(code)) << int(code);
    }
    EXPECT_EQ(g.GroupPreserveNum, 22);  // the 22nd code in table order
    EXPECT_EQ(g.PageShift, 21);
    EXPECT_EQ(g.Chip, 9);
    EXPECT_EQ(g.part, 8);         // 1 << 3
    EXPECT_EQ(g.DieLimit, 2);     // 1 << ((4 >> 2) & 7)
    EXPECT_EQ(g.BENum, 0);  // 1 << 8 kept as 8 bits
    EXPECT_EQ(g.BankNum, 0);
}

TEST_F(ParamFileTest, GeometryCodesFollowTheirRules) {
    FlashGeometry g;
    ApplyGeometryCode(g, kGeoPart, 33);  // shift counts modulo 32
    EXPECT_EQ(g.part, 2);
    ApplyGeometryCode(g, kGeoBENum, 7);
    EXPECT_EQ(g.BENum, 0x80);
    ApplyGeometryCode(g, kGeoDieLimit, 0x1C);  // bits 2-4
    EXPECT_EQ(g.DieLimit, 0x80);
    ApplyGeometryCode(g, kGeoChip, 0x104);  // 8-bit fields keep the low byte
    EXPECT_EQ(g.Chip, 4);
    // A 16-bit field keeps the low 16 bits, so 0x11038 becomes 0x1038. DRAMSize is 32 bits and
    // keeps 0x4000000 whole.
    ApplyGeometryCode(g, kGeoPhyBlksPerDie, 0x11038);
    EXPECT_EQ(g.PhyBlksPerDie, 0x1038);
    ApplyGeometryCode(g, kGeoDRAMSize, 0x4000000);
    EXPECT_EQ(g.DRAMSize, 0x4000000u);
    // Code 0 and code 23, one past the last code, must leave every byte of the struct as it was.
    FlashGeometry before = g;
    ApplyGeometryCode(g, 0, 1);
    ApplyGeometryCode(g, 23, 1);
    EXPECT_EQ(std::memcmp(&before, &g, sizeof g), 0);
    EXPECT_EQ(GeometryFieldName(kGeoGroupPreserveNum), "GroupPreserveNum");
    EXPECT_EQ(GeometryFieldValue(g, kGeoDRAMSize), 0x4000000u);
}

TEST_F(ParamFileTest, UnknownKeywordStopsWithItsLine) {
    // 0xAA marks the byte so the test can tell the gubCENum line after the bad one was never
    // applied.
    image_.bytes[0x119] = 0xAA;
    EXPECT_FALSE(loadFlash("; header\n\ngubBEShift = 1\nGubcenum = 4\ngubCENum = 4\n"));
    // 54 is the code set for a flash format error. The reported line number is 1-based and counts
    // comment and blank lines, and the raw line text follows it.
    EXPECT_EQ(slot_.errorCode, 54);
    EXPECT_EQ(image_.bytes[0x118], 1);     // lines before it were applied
    EXPECT_EQ(image_.bytes[0x119], 0xAA);  // lines after it were not
    auto messages = ui_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Flash Ini file format error at line = 4\nContent:\nGubcenum = 4");
    EXPECT_EQ(messages[0].caption, "Load Flash Ini file");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(messages[0].buttons, MessageButtons::Ok);
}

TEST_F(ParamFileTest, OverlongLineKeepsLaterLineNumbers) {
    std::string longComment = ";" + std::string(2000, 'x') + "\n";
    std::string longKnown = "gubCENum = 3" + std::string(1000, ' ') + "junk\n";
    EXPECT_FALSE(loadFlash(longComment + longKnown + "BOGUS\n"));
    EXPECT_EQ(image_.bytes[0x119], 3);
    auto messages = ui_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Flash Ini file format error at line = 3\nContent:\nBOGUS");

    // An unknown keyword on an overlong line shows only its first 511 characters.
    RecordingUi ui;
    EXPECT_FALSE(LoadFlashParamFile(write("Long.ini", std::string(3000, 'A') + "\n"), slot_, image_, geometry_, ui));
    messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    // A line of 3000 A's: the reported content after the fixed prefix is cut to 511 characters.
    EXPECT_EQ(messages[0].text.size(), std::string("Flash Ini file format error at line = 1\nContent:\n").size() + 511);
}

TEST_F(ParamFileTest, EmptyAndBinaryFiles) {
    // An empty file loads successfully, records no geometry and leaves the image at its default
    // bytes.
    EXPECT_TRUE(loadFlash(""));
    EXPECT_TRUE(geometry_.empty());
    EXPECT_EQ(image_.bytes, ParamBlock{}.bytes);

    std::string garbage;
    // The bytes follow a fixed arithmetic pattern with a leading Z, so the first line is neither
    // blank nor a comment. The load must fail with the format error.
    for (int i = 0; i < 4096; ++i) garbage.push_back(char((i * 131 + 7) & 0xFF));
    garbage[0] = 'Z';
    EXPECT_FALSE(loadFlash(garbage));
    EXPECT_EQ(slot_.errorCode, 54);

    // errorCode is reset before the next load. A NUL inside a line ends its content, so the junk
    // after it is ignored and 5 is applied.
    slot_.errorCode = 0;
    EXPECT_TRUE(loadFlash(std::string("gubCENum = 5\0junk", 17) + "\n"));
    EXPECT_EQ(image_.bytes[0x119], 5);
}

TEST_F(ParamFileTest, MissingFileOrFolderIsAnOpenError) {
    // A path that does not exist and a path that is a folder both give the open error 53. Open
    // failures show no message.
    EXPECT_FALSE(LoadFlashParamFile((dir_ / "none.ini").string(), slot_, image_, geometry_, ui_));
    EXPECT_EQ(slot_.errorCode, 53);
    slot_.errorCode = 0;
    EXPECT_FALSE(LoadFlashParamFile(dir_.string(), slot_, image_, geometry_, ui_));
    EXPECT_EQ(slot_.errorCode, 53);
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(ParamFileTest, ConfiguredFlashAndSortingFiles) {
    // The Flash and Sorting sources read their own path and file name from the config. The sorting
    // path has a trailing slash, which the join absorbs.
    write("Flash.ini", "gubCENum = 2\n");
    write("Sort.ini", "gubCENum = 3\n");
    configure(config_.iniPath, dir_.string());
    configure(config_.iniFileName, "Flash.ini");
    configure(config_.sortIniPath, dir_.string() + "/");
    configure(config_.sortIniFileName, "Sort.ini");
    geometry_.record(kGeoBENum, 1);  // cleared by each load
    ASSERT_TRUE(LoadFlashParams(FlashParamSource::Flash, slot_, config_, image_, geometry_, ui_));
    EXPECT_EQ(image_.bytes[0x119], 2);
    EXPECT_FALSE(geometry_.has(kGeoBENum));
    ASSERT_TRUE(LoadFlashParams(FlashParamSource::Sorting, slot_, config_, image_, geometry_, ui_));
    EXPECT_EQ(image_.bytes[0x119], 3);
    // Naming a file that does not exist gives the open error 53.
    configure(config_.iniFileName, "Other.ini");
    EXPECT_FALSE(LoadFlashParams(FlashParamSource::Flash, slot_, config_, image_, geometry_, ui_));
    EXPECT_EQ(slot_.errorCode, 53);
}

TEST_F(ParamFileTest, DramDefaultsWithoutAFile) {
    uint32_t size = 0;
    configure(config_.dramIniPath, dir_.string());  // a folder alone is not a file
    // Without a DRAM file the load still succeeds: it fills the DRAM area from 1010 with fixed
    // defaults, leaves byte 1009 at 0 and reports a size of 32. The default unique ID is one that
    // DramPartName treats as not used.
    ASSERT_TRUE(LoadDramParams(image_, slot_, config_, ui_, size));
    EXPECT_EQ(size, 32u);
    const uint8_t expected[] = {0x00, 0x00, 0x20, 0x02, 0x30, 0x03, 0x06, 0x00, 0x03, 0x72, 0x03, 0x72, 0x5A, 0x18};
    EXPECT_EQ(std::memcmp(&image_.bytes[1010], expected, sizeof expected), 0);
    EXPECT_EQ(image_.bytes[1009], 0);
    EXPECT_EQ(DramPartName(uint16_t(image_.get(kDramUniqueOffset, 2))).lookup, PartLookup::NotUsed);
}

TEST_F(ParamFileTest, DramFile) {
    // The file sets the unique ID, the size and the last DRAM row. 0x1A2 is cut to the single byte
    // 0xA2 at 0x3FF.
    write("Dram.ini", "DRAM_INI_UNIQUE = 0xE006\nDRAM_ACTUAL_SIZE = 64\nDRAM_Ctrl_640 = 0x1A2\n");
    configure(config_.dramIniPath, dir_.string());
    configure(config_.dramIniFileName, "Dram.ini");
    uint32_t size = 0;
    ASSERT_TRUE(LoadDramParams(image_, slot_, config_, ui_, size));
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(image_.get(0x3F2, 2), 0xE006u);
    EXPECT_EQ(image_.bytes[0x3FF], 0xA2);
    EXPECT_EQ(DramPartName(uint16_t(image_.get(kDramUniqueOffset, 2))).fileName, "Dram_Samsung_64MB\n");

    write("Dram.ini", "DRAM_ACTUAL_SIZE = 16\ngubCENum = 4\n");
    size = 0;
    EXPECT_FALSE(LoadDramParams(image_, slot_, config_, ui_, size));
    EXPECT_EQ(slot_.errorCode, 56);
    EXPECT_EQ(size, 0u);
    auto messages = ui_.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Dram Ini file format error at line = 2\nContent:\ngubCENum = 4");
    EXPECT_EQ(messages[0].caption, "Load Dram Ini file");

    // A configured DRAM file that does not exist gives code 55.
    configure(config_.dramIniFileName, "Missing.ini");
    EXPECT_FALSE(LoadDramParams(image_, slot_, config_, ui_, size));
    EXPECT_EQ(slot_.errorCode, 55);
}

TEST(ParamText, StreamInputStopsAtTheFirstUnknownKeyword) {
    // ApplyParamText works on any stream and accepts a null UI. The result carries the failing
    // 1-based line and its text, while lines before it stay applied.
    std::istringstream in("FlashID_1 = 0x5A\nFlashID_2 = 0x3C\nnope\n");
    ParamBlock image;
    ParamTextResult r = ApplyParamText(in, FlashKeywordTable(), image, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorLine, 3u);
    EXPECT_EQ(r.errorText, "nope");
    EXPECT_EQ(image.bytes[0x1F0], 0x5A);
    EXPECT_EQ(image.bytes[0x1F1], 0x3C);
}

TEST(ParamText, PathsJoinWithASlash) {
    // JoinPath adds a slash only when the folder lacks one, and an empty folder leaves the file
    // name alone.
    EXPECT_EQ(JoinPath("Param", "Flash.ini"), "Param/Flash.ini");
    EXPECT_EQ(JoinPath("Param/", "Flash.ini"), "Param/Flash.ini");
    EXPECT_EQ(JoinPath("", "Flash.ini"), "Flash.ini");
}

}  // namespace
}  // namespace nalor
