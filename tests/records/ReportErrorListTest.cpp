/*
 * Checks the error list report. OpenErrorList writes a fixed header once and leaves an existing
 * list as it is. UpdateErrorList appends one line per failed run, taking the code's text from an
 * ErrorCodeList and writing "Unknow Fail" for a code the list lacks. A list that is missing is
 * started with the header, but a missing folder is not made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ConfigTestTemp.h"
#include "records/ErrorListReport.h"
#include "records/ReportTestTime.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::ReportTestTime;
using testing::WriteBytes;

const char* const kHeaderBytes =
    "[Error List]\r\r\n"
    "[time]        [tester slot No.] [ Serial No.]    [Error Code = what happened + how to fix]\r\n";

TEST(ReportErrorList, OneLinePerFailureWithItsText) {
    const fs::path dir = FreshTestFolder();
    const std::string path = (dir / kErrorListFileName).string();
    ASSERT_TRUE(OpenErrorList(path));
    EXPECT_EQ(ReadBytes(path), kHeaderBytes);
    // An existing list is kept.
    ASSERT_TRUE(OpenErrorList(path));
    EXPECT_EQ(ReadBytes(path), kHeaderBytes);

    const ErrorCodeList texts = ErrorCodeList::Parse("[Error List]\r\n0x13=Erase failed, replace the flash\r\n");
    // Port index 2 is shown as Tester:03 and 15 as Tester:16. 0x4C has no text in the list, so it
    // is written as Unknow Fail.
    ASSERT_TRUE(UpdateErrorList(path, texts, ReportTestTime(), 0x13, 2, "SN0001"));
    ASSERT_TRUE(UpdateErrorList(path, texts, ReportTestTime(8), 0x4C, 15, "SN0002"));
    EXPECT_EQ(ReadBytes(path), std::string(kHeaderBytes) +
                                   "[2026-03-04 05:06:07]  Tester:03  SN:SN0001 = 0x13 : Erase failed, replace the flash\r\n"
                                   "[2026-03-04 08:06:07]  Tester:16  SN:SN0002 = 0x4C : Unknow Fail\r\n");
}

TEST(ReportErrorList, SerialIsKeptToOneBoundedField) {
    // The 9-byte serial holds CR, LF and a NUL: CR and LF each become a space and the NUL ends it,
    // giving "AB  CD". The built line ends in a bare "\n", while the file's lines end in "\r\n".
    const std::string line = ErrorListLine(ReportTestTime(), 0, std::string("AB\r\nCD\0EF", 9), 0xFF, "t");
    EXPECT_EQ(line, "[2026-03-04 05:06:07]  Tester:01  SN:AB  CD = 0xFF : t\n");
    // Forty digits are cut to twenty, and a code above 0xFF is written with all its digits, as
    // 0x100.
    EXPECT_EQ(ErrorListLine(ReportTestTime(), 4, std::string(40, '7'), 0x100, "t"),
              "[2026-03-04 05:06:07]  Tester:05  SN:" + std::string(20, '7') + " = 0x100 : t\n");
}

TEST(ReportErrorList, AListGoneMissingIsStartedAgainAndAMissingFolderFails) {
    const fs::path dir = FreshTestFolder();
    const std::string path = (dir / kErrorListFileName).string();
    const ErrorCodeList none;
    // No OpenErrorList came first, so this update writes the header before the line.
    ASSERT_TRUE(UpdateErrorList(path, none, ReportTestTime(), 0x0F, 0, "S"));
    EXPECT_EQ(ReadBytes(path), std::string(kHeaderBytes) + "[2026-03-04 05:06:07]  Tester:01  SN:S = 0x0F : Unknow Fail\r\n");

    const std::string nowhere = (dir / "gone" / kErrorListFileName).string();
    EXPECT_FALSE(OpenErrorList(nowhere));
    EXPECT_FALSE(UpdateErrorList(nowhere, none, ReportTestTime(), 0x0F, 0, "S"));
}

}  // namespace
}  // namespace nalor
