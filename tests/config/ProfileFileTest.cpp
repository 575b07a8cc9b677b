/*
 * Tests ProfileFile, an in-memory INI text with case-insensitive section and key lookup, and the
 * file-level ReadProfileString, ReadProfileInt and WriteProfileString. Reads trim blanks, strip
 * one pair of matching quotes, search only the first section of a name, and fall back to defaults.
 * Writes change only the line or place they must, keeping the file's spelling and line ends. The
 * file tests check creation, refusal of structure-breaking text, reported errno values, and that
 * writing an unchanged value leaves the file untouched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "ConfigTestTemp.h"
#include "platform/ProfileFile.h"

namespace nalor {
namespace {

using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// One sample with CRLF and LF ends, padded section names, quotes, a line without '=', a repeated
// key, a repeated section in another case, and numeric edge cases.
const char* const kSample =
    "; station file\r\n"
    "[ Ata ]\r\n"
    "  Model =  NALOR SSD  \r\n"
    "quoted=\"  padded  \"\r\n"
    "single='x'\r\n"
    "half=\"open\r\n"
    "empty=\r\n"
    "noequals\r\n"
    "model=second wins never\r\n"
    "[ata]\r\n"
    "SERIAL=from duplicate section\r\n"
    "[Numbers]\n"
    "dec=300\n"
    "neg=-12abc\n"
    "plus=+7\n"
    "hex=0x1F\n"
    "letters=abc\n"
    "blank=\n"
    "huge=99999999999\n";

TEST(ProfileRead, StringsFollowPrivateProfileRules) {
    ProfileFile p = ProfileFile::Parse(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"ATA", "MODEL", "NALOR SSD"},           // names case-insensitive, blanks trimmed
        {"ata", "quoted", "  padded  "},         // one pair of matching quotes removed
        {"ATA", "single", "x"},
        {"ATA", "half", "\"open"},               // unmatched quote stays
        {"ATA", "empty", ""},                    // present but empty: not the default
        {"ATA", "noequals", "DEF"},              // a line without '=' is no key
        {"ATA", "SERIAL", "DEF"},                // only the first section of a name is searched
        {"Missing", "MODEL", "DEF"},
        {"numbers", "DEC", "300"},               // LF-only lines
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.getString(c.section, c.key, "DEF"), c.expected) << c.section << "/" << c.key;
    }
}

TEST(ProfileRead, CopyIsCutToTheBufferAndAlwaysTerminated) {
    // The buffer holds 5 bytes, so at most 4 characters are copied, and the return excludes the
    // terminator. A 1-byte buffer gets only the terminator, and a null buffer of size 0 returns 0.
    ProfileFile p = ProfileFile::Parse("[S]\nK=0123456789\n");
    char buf[5];
    std::memset(buf, 'X', sizeof buf);
    EXPECT_EQ(p.readString("S", "K", "", buf), 4u);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(p.readString("S", "none", "defaultvalue", buf), 4u);
    EXPECT_STREQ(buf, "defa");
    char one[1] = {'X'};
    EXPECT_EQ(p.readString("S", "K", "", one), 0u);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(p.readString("S", "K", "", nullptr, 0), 0u);
}

TEST(ProfileRead, IntegersAreSignedDecimalPrefixes) {
    ProfileFile p = ProfileFile::Parse(kSample);
    EXPECT_EQ(p.readInt("Numbers", "dec", 5), 300);
    EXPECT_EQ(p.readInt("Numbers", "neg", 5), -12);
    EXPECT_EQ(p.readInt("Numbers", "plus", 5), 7);
    EXPECT_EQ(p.readInt("Numbers", "hex", 5), 0);  // "0x" is not hexadecimal here
    EXPECT_EQ(p.readInt("Numbers", "letters", 5), 0);
    EXPECT_EQ(p.readInt("Numbers", "blank", 5), 5);
    EXPECT_EQ(p.readInt("Numbers", "missing", 5), 5);
    // Decimal overflow is not clamped: the result equals the low 32 bits of the number read as
    // signed.
    EXPECT_EQ(p.readInt("Numbers", "huge", 5), int32_t(99999999999ULL & 0xFFFFFFFFu));
}

TEST(ProfileRead, GarbageLongLinesAndMissingFilesGiveDefaults) {
    std::string garbage;
    // Arbitrary bytes under [S] must not break later parsing. [S2] still parses, a 5000-character
    // value comes back whole, and the unclosed bracket line is ignored so X stays in S2.
    for (int i = 0; i < 4096; ++i) garbage += char((i * 7919) & 0xFF);
    std::string longValue(5000, 'v');
    std::string text = "\xEF\xBB\xBF[S]\r\n" + garbage + "\n[S2]\nK=" + longValue + "\n[unclosed\nX=1";
    ProfileFile p = ProfileFile::Parse(text);
    EXPECT_EQ(p.getString("S2", "K", ""), longValue);
    EXPECT_EQ(p.getString("S2", "X", "d"), "1");  // "[unclosed" is no header
    EXPECT_EQ(p.getString("S", "no such key", "d"), "d");
    ProfileFile empty = ProfileFile::Parse("");
    EXPECT_EQ(empty.getString("S", "K", "d"), "d");

    auto dir = FreshTestFolder();
    char buf[8];
    // A missing file returns the default together with its length, 4.
    EXPECT_EQ(ReadProfileString("S", "K", "dflt", buf, sizeof buf, (dir / "none.ini").string()), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(ReadProfileInt("S", "K", 9, dir.string()), 9);  // a folder reads as nothing
}

// One in-memory write: the text before, the section, key and value to set, and the exact text
// expected after.
struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// Names each parameterised case in gtest output by its name field instead of printing the whole
// struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    // Each write must succeed, produce exactly the expected text, and read back the value just
    // written.
    ProfileFile p = ProfileFile::Parse(c.before);
    ASSERT_TRUE(p.setString(c.section, c.key, c.value));
    EXPECT_EQ(p.text(), c.after);
    EXPECT_EQ(p.getString(c.section, c.key, "?"), c.value);
}

// An existing key keeps everything up to its value and its line end, while the whole old value,
// trailing blanks included, is replaced. A new key goes after the section's last non-blank line
// using the file's line end, and one is added when the file lacks it. A missing section is
// appended, an empty file gets CRLF, and only the first matching section and key change.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"InPlaceKeepsSpellingAndEnds",
                  "[A]\r\n  Key = old value \r\nz=1\n[B]\r\nKey=b\r\n", "a", "KEY", "new",
                  "[A]\r\n  Key = new\r\nz=1\n[B]\r\nKey=b\r\n"},
        WriteCase{"EmptyValueReplaced", "[A]\nK=   \n", "A", "K", "v", "[A]\nK=v\n"},
        WriteCase{"KeyAppendedAfterLastLineOfSection",
                  "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "NEW", "v",
                  "[A]\r\nx=1\r\nNEW=v\r\n\r\n[B]\r\ny=2\r\n"},
        WriteCase{"KeyAppendedToLastSectionWithoutFinalEnd", "[A]\nx=1", "A", "k", "v",
                  "[A]\nx=1\nk=v\n"},
        WriteCase{"KeyAppendedToEmptySection", "[A]\r\n[B]\r\n", "A", "k", "v",
                  "[A]\r\nk=v\r\n[B]\r\n"},
        WriteCase{"SectionAppended", "[A]\nx=1", "AP_SETTING", "K", "v",
                  "[A]\nx=1\n[AP_SETTING]\nK=v\n"},
        WriteCase{"EmptyFileUsesCrLf", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        WriteCase{"FirstOfDuplicateSectionsAndKeys", "[S]\nK=1\nK=2\n[S]\nK=3\n", "s", "k", "9",
                  "[S]\nK=9\nK=2\n[S]\nK=3\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ProfileWriteFile, CreatesUpdatesAndRefusesStructureBreakingText) {
    auto dir = FreshTestFolder();
    std::string path = (dir / "AP_Setting.ini").string();
    // The first write creates the file with CRLF lines. The third sets an existing key to empty
    // without removing it.
    ASSERT_TRUE(WriteProfileString("AP_SETTING", "CONFIG_FILE_NAME", "a.cfg", path));
    ASSERT_TRUE(WriteProfileString("AP_SETTING", "CONFIG_FILE_PATH", "/x", path));
    ASSERT_TRUE(WriteProfileString("AP_SETTING", "CONFIG_FILE_NAME", "", path));
    EXPECT_EQ(ReadBytes(path), "[AP_SETTING]\r\nCONFIG_FILE_NAME=\r\nCONFIG_FILE_PATH=/x\r\n");

    // Each write is refused and the file stays byte-for-byte as before: a newline in a value, '='
    // or brackets in a key, ']' in a section, or an empty key.
    EXPECT_FALSE(WriteProfileString("S", "K", "two\nlines", path));
    EXPECT_FALSE(WriteProfileString("S", "K=", "v", path));
    EXPECT_FALSE(WriteProfileString("S]", "K", "v", path));
    EXPECT_FALSE(WriteProfileString("S", "", "v", path));
    EXPECT_FALSE(WriteProfileString("S", "[K]", "v", path));
    EXPECT_EQ(ReadBytes(path), "[AP_SETTING]\r\nCONFIG_FILE_NAME=\r\nCONFIG_FILE_PATH=/x\r\n");

    int error = 0;
    // With the optional error pointer, a refused text reports EINVAL.
    EXPECT_FALSE(WriteProfileString("S", "K=", "v", path, &error));
    EXPECT_EQ(error, EINVAL);

    // A folder in the way or a missing parent folder: nothing written, no crash, and the
    // reason comes back.
    EXPECT_FALSE(WriteProfileString("S", "K", "v", dir.string(), &error));
    EXPECT_EQ(error, EIO);
    EXPECT_FALSE(WriteProfileString("S", "K", "v", (dir / "no" / "such.ini").string(), &error));
    EXPECT_EQ(error, ENOENT);
}

// A key write that changes nothing leaves the file alone: same inode, same modification time,
// so a start that writes back the settings it read never rewrites AP_Setting.ini.
TEST(ProfileWriteFile, AKeyThatAlreadyHoldsTheValueLeavesTheFileUntouched) {
    auto dir = FreshTestFolder();
    const std::string path = (dir / "AP_Setting.ini").string();
    const std::string text = "[AP_SETTING]\r\nCONFIG_FILE_NAME = \"a.cfg\"\r\nCONFIG_FILE_PATH=/x\r\n";
    WriteBytes(path, text);
    // The baseline stat is taken before any write. untouched compares inode, nanosecond
    // modification time and contents, so a rewrite of identical bytes or a replaced file is still
    // caught.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto untouched = [&] {
        struct stat now {};
        ::stat(path.c_str(), &now);
        return now.st_ino == before.st_ino && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && ReadBytes(path) == text;
    };
    // The first two keys already read as the given values, so nothing may change. A different
    // value, a missing key even with an empty value, and a missing section each rewrite the file.
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool changes;
    } cases[] = {
        {"AP_SETTING", "CONFIG_FILE_NAME", "a.cfg", false},  // reads as a.cfg already
        {"ap_setting", "config_file_path", "/x", false},
        {"AP_SETTING", "CONFIG_FILE_PATH", "/y", true},
        {"AP_SETTING", "BCH", "", true},  // a missing key is written even when empty
        {"OTHER", "CONFIG_FILE_PATH", "/x", true},
    };
    for (const Case& c : cases) {
        // The file is restored and re-stat'ed for each case, so every case starts from the same
        // text and a fresh baseline.
        WriteBytes(path, text);
        ::stat(path.c_str(), &before);
        // error starts at -1 so the test sees a successful write set it to 0.
        int error = -1;
        ASSERT_TRUE(WriteProfileString(c.section, c.key, c.value, path, &error)) << c.key;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(!untouched(), c.changes) << c.section << " " << c.key << "=" << c.value;
        // Whether or not the file changed, the value must read back exactly as written.
        char value[64];
        ReadProfileString(c.section, c.key, "?", value, sizeof value, path);
        EXPECT_STREQ(value, c.value);
    }
}

}  // namespace
}  // namespace nalor
