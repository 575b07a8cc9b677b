// The sample station folder under examples/ and the code file generator behind its LLF files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConfigTestTemp.h"
#include "config/CodeFileImage.h"
#include "config/ConfigFile.h"
#include "config/StationSettings.h"

namespace nalor {
namespace {

using testing::ReadBytes;

// The samples are read in place from the source tree, so these tests check the committed example
// files themselves.
const std::filesystem::path kExamples = std::filesystem::path(NALOR_SOURCE_DIR) / "examples";

// Reads the RAM code version the way a controller's header lookup does, independently of
// the generator: header offset by size class and ROM, pointer word, signature, version word.
uint32_t HeaderVersion(const std::string& file, bool romB) {
    // The offset depends on file size. A 524288-byte file has ROM A's header at 2048 and ROM B's
    // at 0x68000. A file smaller than 230001 bytes has its one header at 0x28000, and any other
    // file has it at 2048.
    size_t offset;
    if (file.size() == 524288) offset = romB ? 0x68000 : 2048;
    else if (file.size() < 230001) offset = 0x28000;
    else offset = 2048;
    // Returns 0 when a full 2048-byte header block would run past the end of the file.
    if (offset + 2048 > file.size()) return 0;
    auto word = [&](size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + offset + at;
        // Words are assembled little-endian, byte 0 lowest.
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    uint32_t pointer = word(0);
    // A pointer of at most 2044 keeps the 4-byte word read at it inside the 2048 bytes checked
    // above. Returns the version word only when the signature word matches.
    if (pointer == 0 || pointer > 2044) return 0;
    return word(pointer) == 0x55AA0009 ? word(256) : 0;
}

TEST(ConfigSamples, CodeFilesRegenerateByteForByteWithValidHeaders) {
    const uint32_t versionA = 0x2B1E0101;  // 2012-11-30, version 0x0101
    const uint32_t versionB = 0x2B1E0201;
    struct Expect {
        const char* name;
        uint32_t romA;
        uint32_t romB;
    } expects[] = {{"QZ7150_LLF_A.bin", versionA, 0},
                   {"QZ7150_LLF_B.bin", 0, versionB},
                   {"QZ7150_LLF_AB.bin", versionA, versionB}};
    auto samples = SampleCodeFiles();
    ASSERT_EQ(samples.size(), 3u);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        ASSERT_STREQ(samples[i].name, expects[i].name);
        std::vector<uint8_t> image;
        ASSERT_TRUE(BuildCodeFileImage(samples[i].request, image));
        std::string committed = ReadBytes(kExamples / "LLF" / samples[i].name);
        // Comparing sizes first reports a size mismatch plainly. EXPECT_TRUE on the content
        // comparison avoids printing binary data.
        ASSERT_EQ(committed.size(), image.size());
        EXPECT_TRUE(committed == std::string(image.begin(), image.end()));
        // Checks only the headers that the file's size class places, using the same size split as
        // HeaderVersion.
        if (committed.size() == 524288 || committed.size() >= 230001) {
            EXPECT_EQ(HeaderVersion(committed, false), expects[i].romA);
        }
        if (committed.size() == 524288 || committed.size() < 230001) {
            EXPECT_EQ(HeaderVersion(committed, true), expects[i].romB);
        }
    }
    EXPECT_EQ(MakeVersionWord(2011, 6, 30, 0x0D3C), 0x161E0D3Cu);
}

TEST(ConfigSamples, GeneratorRefusesSizesThatCannotHoldTheHeader) {
    std::vector<uint8_t> image;
    // A header block at 0x28000 needs 2048 bytes, so a size one byte short is refused. One more
    // byte is accepted, and ROM B's header then reads back version 1. At 230001 bytes the header
    // sits at 2048 and reads back 7 for ROM A.
    EXPECT_FALSE(BuildCodeFileImage({0x28000 + 2047, 0, 1, 1}, image));
    EXPECT_TRUE(BuildCodeFileImage({0x28000 + 2048, 0, 1, 1}, image));
    EXPECT_EQ(HeaderVersion(std::string(image.begin(), image.end()), true), 1u);
    EXPECT_TRUE(BuildCodeFileImage({230001, 7, 0, 1}, image));
    EXPECT_EQ(HeaderVersion(std::string(image.begin(), image.end()), false), 7u);
}

// Loading a sample and formatting it must reproduce the file byte for byte, so the samples have to
// stay in exactly the saved layout. llfPath is joined onto the examples folder, so the sample
// paths are relative to the station folder.
TEST(ConfigSamples, ConfigurationFilesAreExactlyWhatSaveConfigWrites) {
    NullTrace trace;
    for (const char* name : {"QZ7150_Normal.cfg", "QZ7150_SelfTest.cfg"}) {
        SCOPED_TRACE(name);
        const auto path = kExamples / "ConfigFile" / name;
        ProductionConfig c;
        ASSERT_EQ(LoadConfig(trace, path.string(), c), 1);
        EXPECT_EQ(FormatConfig(c), ReadBytes(path));
        EXPECT_STREQ(c.model, "NALOR SIM SSD 128GB");
        EXPECT_STREQ(c.serial, "NS2612000001");
        EXPECT_EQ(c.incSerial, 1u);
        EXPECT_TRUE(std::filesystem::exists(kExamples / c.llfPath / c.llfFileName));
    }
    ProductionConfig selfTest;
    ASSERT_EQ(LoadConfig(trace, (kExamples / "ConfigFile" / "QZ7150_SelfTest.cfg").string(), selfTest), 1);
    EXPECT_EQ(selfTest.testMode, 1u);
    EXPECT_EQ(selfTest.testPatterns[0], 1);
    EXPECT_EQ(selfTest.testPatterns[3], 4);
    EXPECT_EQ(selfTest.testPatterns[4], 0);
}

// The example settings file names the ConfigFile folder. ResolveConfigFolder turns it into an
// absolute path, and the listing finds both samples with QZ7150_Normal.cfg as the selected file.
TEST(ConfigSamples, StationSettingsSelectTheSampleConfiguration) {
    StationPaths paths;
    ASSERT_TRUE(SetWorkingFolder(paths, kExamples.string()));
    StationSettings s = ReadStationSettings(paths.settingsFile);
    EXPECT_EQ(s.bch, 22);
    EXPECT_EQ(s.uiMode, 0);
    EXPECT_EQ(s.asic, 0);
    CaptureTrace trace;
    ASSERT_TRUE(ResolveConfigFolder(trace, paths));
    EXPECT_EQ(std::string(paths.configFolder), (kExamples / "ConfigFile").string());
    std::vector<std::string> names;
    ASSERT_EQ(ListConfigFiles(trace, paths.configFolder, names), 2u);
    EXPECT_EQ(names, (std::vector<std::string>{"QZ7150_Normal.cfg", "QZ7150_SelfTest.cfg"}));
    EXPECT_STREQ(paths.configFileName, "QZ7150_Normal.cfg");
}

}  // namespace
}  // namespace nalor
