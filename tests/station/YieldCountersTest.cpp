/*
 * Tests for YieldCounters: the pass, fail, yield and count texts shown after sequences of runs,
 * that the counts stay exact and their display refreshes stay in order under sixteen concurrent
 * threads, the mode that shows counts read from a summary file instead of memory, and how the
 * yield file is named and written. Each test builds its own counters, and each file test uses its
 * own fresh folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "station/YieldCounters.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using testing::FreshTestFolder;
using testing::ReadBytes;
using testing::WriteBytes;

// Each case feeds its runs to CountRun and may end with ResetYield; the line is what ShowYield
// formats afterwards. For example, true, true, false gives 2 passes and 1 fail, so 2 / 3 shows as
// 66.67 %.
TEST(YieldCounters, ShownTextsForRunSequences) {
    struct Case {
        std::vector<bool> runs;
        bool resetAtEnd;
        const char* line;
    };
    const Case cases[] = {
        {{}, false, "Pass: 0 Fail: 0 Yield: 0.00 % Count: 0"},
        {{true, true, false}, false, "Pass: 2 Fail: 1 Yield: 66.67 % Count: 3"},
        {{false, false}, false, "Pass: 0 Fail: 2 Yield: 0.00 % Count: 2"},
        {{true}, false, "Pass: 1 Fail: 0 Yield: 100.00 % Count: 1"},
        {{true, false, true}, true, "Pass: 0 Fail: 0 Yield: 0.00 % Count: 0"},
    };
    for (const Case& c : cases) {
        YieldCounters counters;
        std::vector<std::string> shown;
        counters.SetListener([&](const YieldTexts& t) { shown.push_back(FormatYieldLine(t)); });
        for (bool passed : c.runs) counters.CountRun(passed);
        // A reset is a change too, so the last case expects four listener calls, the last one
        // showing zeros.
        if (c.resetAtEnd) counters.ResetYield();
        EXPECT_EQ(FormatYieldLine(counters.ShowYield()), c.line);
        // Every change refreshes the display once, with the values after it.
        ASSERT_EQ(shown.size(), c.runs.size() + (c.resetAtEnd ? 1 : 0));
        if (!shown.empty()) {
            EXPECT_EQ(shown.back(), c.line);
        }
    }
}

TEST(YieldCounters, SixteenWorkersLoseNoCount) {
    YieldCounters counters;
    std::vector<int32_t> seenCounts;
    counters.SetListener([&](const YieldTexts& t) { seenCounts.push_back(std::stoi(t.count)); });
    constexpr int kThreads = 16;
    constexpr int kRuns = 500;
    {
        // The jthreads join when this block closes, so Snapshot below only runs after every worker
        // has finished.
        std::vector<std::jthread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&counters, t] {
                // In each thread, one run in four fails because 500 is a multiple of 4: 16 * 500 =
                // 8000 runs, of which 2000 fail and 6000 pass, giving 75.00 %.
                for (int i = 0; i < kRuns; ++i) counters.CountRun((i + t) % 4 != 0);
            });
        }
    }
    const YieldSnapshot s = counters.Snapshot();
    EXPECT_EQ(s.count, kThreads * kRuns);
    EXPECT_EQ(s.fail, kThreads * kRuns / 4);
    EXPECT_EQ(s.pass + s.fail, s.count);
    EXPECT_EQ(FormatYieldLine(counters.ShowYield()), "Pass: 6000 Fail: 2000 Yield: 75.00 % Count: 8000");
    // Refreshes come in the order of the changes.
    ASSERT_EQ(seenCounts.size(), size_t(kThreads * kRuns));
    // Listener calls come from sixteen threads into an unlocked vector, so this only holds if the
    // counters call the listener once per change, in order.
    for (size_t i = 0; i < seenCounts.size(); ++i) EXPECT_EQ(seenCounts[i], int32_t(i + 1));
}

TEST(YieldCounters, ProductionInfoModeShowsTheSummaryCounts) {
    const fs::path dir = FreshTestFolder();
    const std::string summary = (dir / "Summary_WO1.txt").string();
    YieldCounters counters;
    // With the summary source on, ShowYield reads the summary file instead of the in-memory
    // counters.
    counters.SetSummarySource(true, summary);
    // A missing summary shows zeros, with the yield as a bare "0".
    YieldTexts t = counters.ShowYield();
    EXPECT_EQ(FormatYieldLine(t), "Pass: 0 Fail: 0 Yield: 0 Count: 0");

    WriteBytes(summary, "[Result]\r\nPass=3\r\nTotalErrorCount=1\r\n");
    // The in-memory counters still count but are not what is shown.
    counters.CountRun(false);
    EXPECT_EQ(counters.Snapshot().fail, 1);
    t = counters.ShowYield();
    EXPECT_EQ(t.pass, "3");
    EXPECT_EQ(t.fail, "1");
    // The summary gives 3 passes and 1 error, so the count is 3 + 1 = 4 and the yield is 3 / 4 =
    // 75.00 %.
    EXPECT_EQ(t.yield, "75.00 %");
    EXPECT_EQ(t.count, "4");

    // A Pass value that is not a number shows all zeros, just as a missing file does.
    WriteBytes(summary, "[Result]\r\nPass=garbled\r\n");
    EXPECT_EQ(FormatYieldLine(counters.ShowYield()), "Pass: 0 Fail: 0 Yield: 0 Count: 0");
}

TEST(YieldCounters, SaveAsFile) {
    const fs::path dir = FreshTestFolder();
    // YieldFilePath adds .txt only when the name has no extension.
    EXPECT_EQ(YieldFilePath((dir / "yield").string()), (dir / "yield.txt").string());
    EXPECT_EQ(YieldFilePath((dir / "yield.log").string()), (dir / "yield.log").string());

    YieldCounters counters;
    counters.CountRun(true);
    counters.CountRun(true);
    counters.CountRun(false);
    const std::string path = YieldFilePath((dir / "yield").string());
    ASSERT_TRUE(SaveYieldFile(path, counters.Snapshot()));
    EXPECT_EQ(ReadBytes(path), "Pass:         2\r\nFail:         1\r\nYield: 66.67 %\r\nCount:        3\r\n");
    // Saving into a folder that does not exist fails rather than creating the folder.
    EXPECT_FALSE(SaveYieldFile((dir / "missing" / "yield.txt").string(), counters.Snapshot()));
}

}  // namespace
}  // namespace nalor
