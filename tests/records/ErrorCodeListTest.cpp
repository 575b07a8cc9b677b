/*
 * Tests the list of error-code texts: loading the sample file kept with the sources, parsing keys
 * and values from its error list section, and falling back to kUnknownFailText for any code
 * without a usable text. Missing or damaged files never make loading fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ConfigTestTemp.h"
#include "transport/ResultCodes.h"
#include "records/ErrorCodeList.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

TEST(ErrorCodeList, TheSampleListHasATextForEveryResultCode) {
    const fs::path sample = fs::path(NALOR_SOURCE_DIR) / "examples" / kErrorCodeListFileName;
    const ErrorCodeList list = ErrorCodeList::Load(sample.string());
    ASSERT_TRUE(list.loaded());
    // Every code in ResultCodeTable must have a text in the sample, none longer than
    // kErrorTextMax.
    for (const ResultCodeInfo& row : ResultCodeTable()) {
        const std::string text = list.text(row.code);
        EXPECT_NE(text, kUnknownFailText) << ErrorCodeList::Key(row.code);
        EXPECT_LE(text.size(), kErrorTextMax);
    }
    EXPECT_EQ(list.text(0x13), "Flash erase failed. Re-run LLF; if it fails again, replace the flash.");
    // A code absent from the list gets the fallback text.
    EXPECT_EQ(list.text(0x77), kUnknownFailText);
}

TEST(ErrorCodeList, KeysAndLookupRules) {
    // Key writes at least two upper-case hex digits after 0x, and more when the code needs them.
    EXPECT_EQ(ErrorCodeList::Key(0x13), "0x13");
    EXPECT_EQ(ErrorCodeList::Key(0x0C), "0x0C");
    EXPECT_EQ(ErrorCodeList::Key(0xFF), "0xFF");
    EXPECT_EQ(ErrorCodeList::Key(0x100), "0x100");

    // Only the [error list] section counts, matched regardless of case; keys are read regardless
    // of case, values are trimmed, and tabs and control bytes become spaces.
    const ErrorCodeList list = ErrorCodeList::Parse(
        "[other]\n0x13=wrong section\n"
        "[error list]\n0x13=  Erase failed  \n0X0c=lower-case key\n0x20=\n0x21=   \n0x22=a\tb\x01" "c\r\n");
    EXPECT_EQ(list.text(0x13), "Erase failed");
    EXPECT_EQ(list.text(0x0C), "lower-case key");
    EXPECT_EQ(list.text(0x20), kUnknownFailText);  // an empty text is no text
    EXPECT_EQ(list.text(0x21), kUnknownFailText);
    EXPECT_EQ(list.text(0x22), "a b c");
    EXPECT_EQ(list.text(0x14), kUnknownFailText);
}

TEST(ErrorCodeList, MissingOrGarbledFilesNeverFail) {
    const fs::path dir = testing::FreshTestFolder();
    const ErrorCodeList missing = ErrorCodeList::Load((dir / "AP_ErrorCodeList.txt").string());
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.text(0x13), kUnknownFailText);

    // A folder in the file's place, binary bytes, a huge value and a NUL inside a value.
    fs::create_directories(dir / "folder.txt");
    EXPECT_EQ(ErrorCodeList::Load((dir / "folder.txt").string()).text(0x13), kUnknownFailText);
    using namespace std::string_literals;
    // Lines before a proper section header are ignored, an overlong value is cut to kErrorTextMax,
    // a value ends at a NUL, and a key without '=' gives no entry.
    std::string garbled = "\xFF\xFE[Error List\n\0\0=\n[Error List]\n0x13="s;
    garbled += std::string(5000, 'x') + "\n0x14=ab";
    garbled += "\0cd\n=\n[\n0x15"s;
    const ErrorCodeList list = ErrorCodeList::Parse(garbled);
    EXPECT_EQ(list.text(0x13), std::string(kErrorTextMax, 'x'));
    EXPECT_EQ(list.text(0x14), "ab");
    EXPECT_EQ(list.text(0x15), kUnknownFailText);
    // The path joins the station folder and the fixed file name.
    EXPECT_EQ(ErrorCodeListPath("/station"), "/station/AP_ErrorCodeList.txt");
}

}  // namespace
}  // namespace nalor
