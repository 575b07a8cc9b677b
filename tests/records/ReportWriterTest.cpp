/*
 * Checks how the station lays out and writes its order reports. OrderFolder and MakeReportPaths
 * name the folders and files. CreateReportFolders makes three folder levels and shows a message
 * for each one it cannot make. StationReports ties a clock, the paths and the order values
 * together: Open starts the files, and ReportRun updates the summary for every run, the error list
 * only for failures and the general info only for passes. The last test drives one StationReports
 * from 16 threads to check that concurrent runs lose no count or line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "platform/Clock.h"
#include "platform/ProfileFile.h"
#include "platform/UiPort.h"
#include "records/ErrorListReport.h"
#include "records/ReportTestTime.h"
#include "records/StationReports.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

TEST(ReportFolders, OrderFolderAndLogHistoryCreated) {
    const fs::path dir = FreshTestFolder();
    // Type 0 prefixes the BOM with MP and type 1 with RDT, and the work order folder sits below
    // that.
    EXPECT_EQ(OrderFolder("/base", 0, "BOM7", "WO1"), "/base/MPBOM7/WO1");
    EXPECT_EQ(OrderFolder("/base", 1, "BOM7", "WO1"), "/base/RDTBOM7/WO1");
    const ReportPaths paths = MakeReportPaths("/base/MPBOM7/WO1", "WO1", "/station");
    EXPECT_EQ(paths.summaryFile, "/base/MPBOM7/WO1/Summary_WO1.txt");
    EXPECT_EQ(paths.generalInfoFile, "/base/MPBOM7/WO1/General_ICT_Info.txt");
    EXPECT_EQ(paths.errorListFile, "/base/MPBOM7/WO1/Error_ICT.txt");
    // The error code list is read from the station folder, not from the order folder.
    EXPECT_EQ(paths.errorCodeList, "/station/AP_ErrorCodeList.txt");

    RecordingUi ui;
    EXPECT_TRUE(CreateReportFolders(ui, dir.string(), 1, "BOM7", "WO1"));
    EXPECT_TRUE(fs::is_directory(dir / "RDTBOM7" / "WO1" / "log_history"));
    // A second call over existing folders still succeeds and shows nothing.
    EXPECT_TRUE(CreateReportFolders(ui, dir.string(), 1, "BOM7", "WO1"));  // already there
    EXPECT_TRUE(ui.messages().empty());
}

TEST(ReportFolders, FoldersThatCannotBeCreatedAreShownAndStartUpGoesOn) {
    const fs::path dir = FreshTestFolder();
    WriteBytes(dir / "file", "x");
    const std::string base = (dir / "file").string();  // a file where the base folder should be
    RecordingUi ui;
    // Each of the three levels is tried even after the one above it failed, and each failure shows
    // its own path.
    EXPECT_FALSE(CreateReportFolders(ui, base, 0, "B", "W"));
    auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, base + "/MPB");
    EXPECT_EQ(messages[1].text, base + "/MPB/W");
    EXPECT_EQ(messages[2].text, base + "/MPB/W/log_history");
    for (const auto& m : messages) {
        EXPECT_EQ(m.caption, "Create Folder Failed!!!");
        EXPECT_EQ(m.icon, MessageIcon::Exclamation);
    }

    // Names that would leave their folder are refused, and nothing is created outside.
    RecordingUi ui2;
    EXPECT_FALSE(CreateReportFolders(ui2, dir.string(), 0, "B", "../../escape"));
    EXPECT_FALSE(CreateReportFolders(ui2, dir.string(), 0, "B", ".."));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape"));
    // Each refused call shows one message.
    EXPECT_EQ(ui2.messages().size(), 2u);

    // The reports of a folder that is missing are not written, and nothing fails harder.
    FakeClock clock;
    // The order folder here lies under a file, so it cannot exist.
    StationReports reports(clock, MakeReportPaths(base + "/MPB/W", "W", dir.string()), GeneralInfoValues{});
    EXPECT_FALSE(reports.Open());
    RunReport failed;
    failed.errorCode = 0x13;
    failed.serial = "S";
    const RunReportOutcome outcome = reports.ReportRun(failed);
    EXPECT_FALSE(outcome.summary);
    EXPECT_FALSE(outcome.errorList);
    // A run that could not be written is not counted.
    EXPECT_EQ(reports.Counts().totalErrorCount, 0);
}

TEST(ReportWriter, SixteenPortsReportingAtOnceLoseNoCountOrLine) {
    const fs::path dir = FreshTestFolder();
    WriteBytes(dir / kErrorCodeListFileName, "[Error List]\r\n0x13=Erase failed\r\n");
    RecordingUi ui;
    ASSERT_TRUE(CreateReportFolders(ui, dir.string(), 0, "BOM7", "WO1"));
    StationContext station;
    station.productionInfo.workOrder = "WO1";
    station.productionInfo.bom = "BOM7";
    station.stationVersionText = "v4628";
    FakeClock clock;
    clock.setLocalTime(testing::ReportTestTime());
    StationReports reports(clock, MakeReportPaths(OrderFolder(dir.string(), 0, "BOM7", "WO1"), "WO1", dir.string()),
                           MakeOrderValues(station, 0));
    ASSERT_TRUE(reports.Open());

    constexpr int kPorts = 16;
    // 16 x 12 = 192 runs. The test i % 3 == 0 fails at i = 0, 3, 6 and 9, which is 4 per port and
    // 64 in all, exactly 192 / 3.
    constexpr int kRunsPerPort = 12;
    {
        // The jthreads join when this block ends, so every run is written before the files are
        // read.
        std::vector<std::jthread> workers;
        for (int port = 0; port < kPorts; ++port) {
            workers.emplace_back([&reports, port] {
                for (int i = 0; i < kRunsPerPort; ++i) {
                    RunReport run;
                    run.errorCode = i % 3 == 0 ? 0x13 : 0;  // a third of the runs fail
                    run.portIndex = port;
                    run.serial = "SN" + std::to_string(port) + "_" + std::to_string(i);
                    run.ramCodeText = "RAM";
                    run.values.maxLba = 0x100000;
                    const RunReportOutcome outcome = reports.ReportRun(run);
                    EXPECT_TRUE(outcome.summary);
                    EXPECT_EQ(outcome.errorList, run.errorCode != 0);
                    // Each outcome shows which files the run touched: the error list only on a
                    // failure, the general info only on a pass.
                    EXPECT_EQ(outcome.generalInfo, run.errorCode == 0);
                }
            });
        }
    }
    constexpr int kFails = kPorts * kRunsPerPort / 3;
    constexpr int kPasses = kPorts * kRunsPerPort - kFails;
    const ReportPaths& paths = reports.paths();
    const ProfileFile summary = ProfileFile::Parse(ReadBytes(paths.summaryFile));
    EXPECT_EQ(summary.readInt("Result", "Pass", -1), kPasses);
    EXPECT_EQ(summary.readInt("Result", "TotalErrorCount", -1), kFails);
    EXPECT_EQ(summary.readInt("ErrorList", "Err_0x13", -1), kFails);
    // 128 passes out of 192 runs.
    EXPECT_EQ(summary.getString("Result", "Yield", ""), "66.67 %");
    EXPECT_EQ(reports.Counts().pass, kPasses);

    const std::string errors = ReadBytes(paths.errorListFile);
    size_t lines = 0;
    for (size_t at = errors.find("= 0x13 : Erase failed\r\n"); at != std::string::npos;
         at = errors.find("= 0x13 : Erase failed\r\n", at + 1))
        ++lines;
    EXPECT_EQ(lines, size_t(kFails));
    // Port index 15 shows as Tester:16, and i = 9 is one of its failures.
    EXPECT_NE(errors.find("Tester:16  SN:SN15_9 = 0x13"), std::string::npos);

    const ProfileFile info = ProfileFile::Parse(ReadBytes(paths.generalInfoFile));
    // The general info's Total restates the summary's 192 runs.
    EXPECT_EQ(info.readInt("Result", "Total", -1), kPorts * kRunsPerPort);
    EXPECT_EQ(info.getString("General Info", "WorkingNo", ""), "WO1");
    EXPECT_EQ(info.getString("General Info", "BOM No.", ""), "BOM7");
    EXPECT_EQ(info.getString("General Info", "TestStation", ""), "MP");
    EXPECT_EQ(info.getString("General Info", "MPVersion", ""), "v4628");
    EXPECT_EQ(info.getString("Card Info", "Capacity", ""), "0x100000 Sector,0.50G Byte");
    // No file with the .new extension is left in the order folder once all runs are written.
    for (const auto& entry : fs::directory_iterator(paths.orderFolder))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

}  // namespace
}  // namespace nalor
