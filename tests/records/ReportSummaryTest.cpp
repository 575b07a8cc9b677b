/*
 * Checks the summary report. OpenSummary starts the file with a start time and zero counts, and
 * leaves an existing file alone. Each UpdateSummary call sets the end time, counts a pass or a
 * failure under its code, and rewrites the yield. ReadSummaryCounts reads the counts back and
 * gives zeros for a missing file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/ConfigTestTemp.h"
#include "platform/ProfileFile.h"
#include "records/ReportTestTime.h"
#include "records/SummaryReport.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::ReportTestTime;
using testing::WriteBytes;

TEST(ReportSummary, OpenThenPassesAndAFailure) {
    const fs::path dir = FreshTestFolder();
    const std::string path = (dir / SummaryFileName("WO1")).string();
    EXPECT_EQ(fs::path(path).filename(), "Summary_WO1.txt");
    ASSERT_TRUE(OpenSummary(path, ReportTestTime()));
    EXPECT_EQ(ReadBytes(path), "[Time]\r\nStart Time=2026-03-04 05:06:07\r\n[Result]\r\nPass=0\r\nTotalErrorCount=0\r\n");

    // The yield is passes over all runs: 1/1, 1/2, 2/3 and 3/4.
    const struct {
        int32_t code;
        const char* yield;
    } runs[] = {{0, "100.00 %"}, {0x13, "50.00 %"}, {0, "66.67 %"}, {0, "75.00 %"}};
    // Minutes 10 to 13 with second 0, so the last update's 06:13:00 becomes the End Time.
    int minute = 10;
    for (const auto& run : runs) {
        ASSERT_TRUE(UpdateSummary(path, ReportTestTime(6, minute++, 0), run.code));
        EXPECT_EQ(ProfileFile::Parse(ReadBytes(path)).getString("Result", "Yield", ""), run.yield);
    }
    EXPECT_EQ(ReadBytes(path),
              "[Time]\r\nStart Time=2026-03-04 05:06:07\r\nEnd Time=2026-03-04 06:13:00\r\n"
              "[Result]\r\nPass=3\r\nTotalErrorCount=1\r\nYield=75.00 %\r\n"
              "[ErrorList]\r\nErr_0x13=1\r\n");
    const SummaryCounts counts = ReadSummaryCounts(path);
    EXPECT_EQ(counts.pass, 3);
    EXPECT_EQ(counts.totalErrorCount, 1);

    // A second open (a restart with the same order) keeps everything.
    const std::string before = ReadBytes(path);
    // A later time is passed here, yet the Start Time stays as first written.
    EXPECT_TRUE(OpenSummary(path, ReportTestTime(9)));
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(ReportSummary, ErrorCountsPerCodeAndUnwritableFiles) {
    const fs::path dir = FreshTestFolder();
    const std::string path = (dir / "Summary_WO2.txt").string();
    // Without an open the update still starts the file.
    for (int32_t code : {0x13, 0x0F, 0x13, 0x100}) ASSERT_TRUE(UpdateSummary(path, ReportTestTime(), code));
    // Four failures and no pass: 0x13 is counted twice and the yield is 0.00 %. No Start Time is
    // present, because no open came first.
    const ProfileFile summary = ProfileFile::Parse(ReadBytes(path));
    EXPECT_EQ(summary.readInt("ErrorList", "Err_0x13", -1), 2);
    EXPECT_EQ(summary.readInt("ErrorList", "Err_0x0F", -1), 1);
    EXPECT_EQ(summary.readInt("ErrorList", "Err_0x100", -1), 1);
    EXPECT_EQ(summary.readInt("Result", "TotalErrorCount", -1), 4);
    EXPECT_EQ(summary.getString("Result", "Yield", ""), "0.00 %");
    EXPECT_EQ(summary.getString("Time", "Start Time", "none"), "none");

    EXPECT_FALSE(OpenSummary((dir / "no" / "Summary_X.txt").string(), ReportTestTime()));
    EXPECT_FALSE(UpdateSummary((dir / "no" / "Summary_X.txt").string(), ReportTestTime(), 0));
    const SummaryCounts none = ReadSummaryCounts((dir / "no" / "Summary_X.txt").string());
    EXPECT_EQ(none.pass, 0);
    EXPECT_EQ(none.totalErrorCount, 0);
    // With no runs at all, the yield text is still 0.00 %.
    EXPECT_EQ(SummaryYieldText(0, 0), "0.00 %");
}

}  // namespace
}  // namespace nalor
