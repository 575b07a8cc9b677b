/*
 * Checks the general info report, which restates the summary's times and counts and adds what the
 * work order, station and run values say about the flash and the drive. OpenGeneralInfo copies the
 * summary's start time. UpdateGeneralInfo rewrites the whole file from the summary and a
 * GeneralInfoValues, leaving out each section whose values are missing. Small text helpers turn
 * the raw run values into the written fields, and each is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ConfigTestTemp.h"
#include "platform/ProfileFile.h"
#include "records/GeneralInfoReport.h"
#include "records/ReportTestTime.h"
#include "records/SummaryReport.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::ReportTestTime;

GeneralInfoValues FullValues() {
    GeneralInfoValues v;
    v.stationType = "MP";
    v.workOrder = "WO1";
    v.bom = "BOM7";
    v.stationVersionText = "QZ7150 QRT - Date: 2012/11/30 (v4628)";
    v.ramCodeText = " RAM Code: Date: 2013/01/02, Version: 17";
    v.flashTypeNumber = 3000;
    v.run.controllerType = "QZ7150_161e0d3c";
    v.run.flashParamFileName = "Flh_TH58TEG8D2HBA8C_v1.ini";
    v.run.makerCode = "98";
    v.run.flashIdText = "98 DE 94 93 76 ";
    v.run.maxLba = 0x3B9E12AF;
    v.run.blocksPerPackage = 4096;
    v.run.pagesPerBlock = 256;
    v.run.pageSize = 16384;
    return v;
}

// Members are initialised in declaration order, so dir exists before both file paths are built
// from it.
struct Folder {
    fs::path dir = FreshTestFolder();
    std::string summary = (dir / "Summary_WO1.txt").string();
    std::string info = (dir / kGeneralInfoFileName).string();
};

TEST(ReportGeneralInfo, AfterAPassItDescribesOrderStationFlashAndDrive) {
    Folder f;
    ASSERT_TRUE(OpenSummary(f.summary, ReportTestTime()));
    ASSERT_TRUE(OpenGeneralInfo(f.info, f.summary));
    // Only the start time is written, copied from the summary opened at 05:06:07.
    EXPECT_EQ(ReadBytes(f.info), "[Time]\r\nStart Time=2026-03-04 05:06:07\r\n");
    ASSERT_TRUE(UpdateSummary(f.summary, ReportTestTime(6), 0x13));
    ASSERT_TRUE(UpdateSummary(f.summary, ReportTestTime(7), 0));
    // End Time is the last summary update (07:06:07), and Good and Bad are the summary's one pass
    // and one failure. ControllerType is the controller text cut at its '_', and the 0x3B9E12AF
    // sectors of 512 bytes make 476.94 G byte.
    ASSERT_TRUE(UpdateGeneralInfo(f.info, f.summary, FullValues()));
    EXPECT_EQ(ReadBytes(f.info),
              "[Time]\r\nStart Time=2026-03-04 05:06:07\r\nEnd Time=2026-03-04 07:06:07\r\n"
              "[Result]\r\nGood=1\r\nBad=1\r\nTotal=2\r\n"
              "[General Info]\r\nTestStation=MP\r\nWorkingNo=WO1\r\nBOM No.=BOM7\r\nModelName=VARERORI QZ7150\r\n"
              "MPVersion=QZ7150 QRT - Date: 2012/11/30 (v4628)\r\nController=QZ7150_161e0d3c\r\n"
              "TesterFWver= RAM Code: Date: 2013/01/02, Version: 17\r\n"
              "[Flash Info]\r\nFlh_Type=MLC_16K\r\nFlh_MakerCode=TOSHIBA \r\nFlh_Number=TH58TEG8D2HBA8C\r\n"
              "Flh_Capacity=128G bit\r\nFlh_ID=98 DE 94 93 76 \r\n"
              "[Card Info]\r\nCapacity=0x3B9E12AF Sector,476.94G Byte\r\n"
              "[Device Info]\r\nControllerType=QZ7150\r\n");

    // The same values again give the same flash number: nothing shared is shortened twice.
    ASSERT_TRUE(UpdateGeneralInfo(f.info, f.summary, FullValues()));
    EXPECT_EQ(ProfileFile::Parse(ReadBytes(f.info)).getString("Flash Info", "Flh_Number", ""), "TH58TEG8D2HBA8C");
}

TEST(ReportGeneralInfo, SectionsLeftOutWithoutTheirValues) {
    Folder f;
    GeneralInfoValues v = FullValues();
    v.run.maxLba = 0;  // no run reached the capacity step
    // With a zero maxLba, the Card Info and Device Info sections are both left out, while Flash
    // Info stays.
    ASSERT_TRUE(UpdateGeneralInfo(f.info, f.summary, v));
    ProfileFile info = ProfileFile::Parse(ReadBytes(f.info));
    EXPECT_TRUE(info.hasKey("Flash Info", "Flh_ID"));
    EXPECT_FALSE(info.hasKey("Card Info", "Capacity"));
    EXPECT_FALSE(info.hasKey("Device Info", "ControllerType"));

    fs::remove(f.info);
    v.run.blocksPerPackage = 0;
    // A zero block count drops Flash Info, but the General Info section is still written.
    ASSERT_TRUE(UpdateGeneralInfo(f.info, f.summary, v));
    info = ProfileFile::Parse(ReadBytes(f.info));
    EXPECT_TRUE(info.hasKey("General Info", "TesterFWver"));
    EXPECT_FALSE(info.hasKey("Flash Info", "Flh_Type"));

    fs::remove(f.info);
    v = FullValues();
    v.ramCodeText.clear();
    ASSERT_TRUE(UpdateGeneralInfo(f.info, f.summary, v));
    // Without the RAM code text, nothing past the Result section is written. No summary exists in
    // this folder, so End Time is empty and all counts are 0.
    EXPECT_EQ(ReadBytes(f.info), "[Time]\r\nEnd Time=\r\n[Result]\r\nGood=0\r\nBad=0\r\nTotal=0\r\n");

    EXPECT_FALSE(UpdateGeneralInfo((f.dir / "no" / "x.txt").string(), f.summary, FullValues()));
}

TEST(ReportGeneralInfo, FlashFieldForms) {
    // Type 5001 gives SLC, while 5000 and 0 give MLC; a page size of 8192 shows as 8K.
    EXPECT_EQ(FlashTypeText(5000, 8192), "MLC_8K");
    EXPECT_EQ(FlashTypeText(5001, 8192), "SLC_8K");
    EXPECT_EQ(FlashTypeText(0, 4096), "MLC_4K");

    const struct {
        const char* code;
        const char* name;
    } makers[] = {{"EC", "SAMSUNG"}, {"98", "TOSHIBA "}, {"AD", "HYNIX"}, {"2C", "MICRON"},
                  {"89", "INTEL"},   {"45", "45"},        {"ec", "ec"},    {"", ""}};
    // Codes are matched exactly, so lower-case "ec" and unknown codes come back unchanged.
    for (const auto& m : makers) EXPECT_EQ(FlashMakerName(m.code), m.name) << m.code;

    // The name loses its four-character "Flh_" start and its seven-character "_v1.ini" end, so a
    // name of 11 characters or fewer gives an empty number.
    EXPECT_EQ(FlashNumberText("Flh_ABC_v1.ini"), "ABC");
    EXPECT_EQ(FlashNumberText("Flh_X_v1.ini"), "X");
    EXPECT_EQ(FlashNumberText("Flh__v1.ini"), "");  // exactly the cut length
    EXPECT_EQ(FlashNumberText("short"), "");
    EXPECT_EQ(FlashNumberText(""), "");

    // 4096 x 256 x 16384 bytes is 2^34 bytes, that is 2^37 bits, written as 128 G bit.
    EXPECT_EQ(FlashCapacityText(4096, 256, 16384), "128G bit");
    EXPECT_EQ(FlashCapacityText(0, 256, 16384), "0G bit");
    // 65535 x 65536 x 64 KB does not fit 32 bits.
    EXPECT_EQ(FlashCapacityText(65535, 65536, 65536), "2097120G bit");

    // 0x100000 sectors of 512 bytes is 2^29 bytes, written as 0.50 G byte. 0xFFFFFFFF sectors come
    // to just under 2^41 bytes and round to 2048.00.
    EXPECT_EQ(CardCapacityText(0x100000), "0x100000 Sector,0.50G Byte");
    EXPECT_EQ(CardCapacityText(0xFFFFFFFF), "0xFFFFFFFF Sector,2048.00G Byte");
}

}  // namespace
}  // namespace nalor
