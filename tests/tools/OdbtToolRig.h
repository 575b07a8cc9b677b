#pragma once
// One simulated drive on port 1 of a tools page: the environment the tools' operations run in
// (recorded lines, message boxes and progress, a fake clock), the sample configuration, and a
// whole LLF run to format the drive first. The working folder is the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "support/SimToolDrive.h"
#include "tools/BasicInfoTools.h"
#include "tools/ToolContext.h"

namespace nalor::odbttest {

using testing::NoSaves;
using testing::PutField;
using testing::SampleFile;

class RecordedLines final : public ToolLines {
public:
    void add(const std::string& line) override { lines.push_back(line); }
    void clear() override { lines.clear(); }
    std::string text() const {
        std::string all;
        for (const std::string& line : lines) all += line;
        return all;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines) {
            if (l == line) return true;
        }
        return false;
    }
    std::vector<std::string> lines;
};

class RecordedProgress final : public ToolProgress {
public:
    void setRange(uint32_t maximum) override { range = maximum; }
    void setPosition(uint32_t position) override { positions.push_back(position); }
    void setPositionText(const std::string& text) override { texts.push_back(text); }
    void setElapsedText(const std::string& text) override { elapsed.push_back(text); }
    uint32_t range = 0;
    std::vector<uint32_t> positions;
    std::vector<std::string> texts, elapsed;
};

class OdbtRig final : public testing::SimToolDrive {
public:
    explicit OdbtRig(const std::string& profile = "rom-a") : SimToolDrive(profile) {
        EXPECT_EQ(problem, "");
        folder = testing::FreshTestFolder();
        station.stationFolder = folder.string();
        station.stationVersionText = "QZ7150 MP Station V4628";
    }

    bool action(int code) { return RunToolAction(env, page, code); }
    bool function(int entry) { return RunOdbtFunction(env, page, entry); }
    std::filesystem::path file(const std::string& name) const { return folder / name; }

    RecordedLines lines;
    RecordedProgress progress;
    NoSaves saves;
    std::filesystem::path folder;
    ToolEnvironment env{*this, config, station, ui, lines, progress, saves, clock};
    ToolPageState page;
};

}  // namespace nalor::odbttest
