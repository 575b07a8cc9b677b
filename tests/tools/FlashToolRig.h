#pragma once
// One simulated drive on port 1 of the "Bad Block Info", "Erase Count" and "Flash Data" pages:
// recorded lines and boxes, the sample configuration, and a whole LLF run to format it first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/ConfigTestTemp.h"
#include "support/SimToolDrive.h"
#include "tools/ToolContext.h"

namespace nalor::flashtest {

using testing::NoSaves;
using testing::PutField;

class Lines final : public ToolLines {
public:
    void add(const std::string& line) override { lines.push_back(line); }
    void clear() override { lines.clear(); }
    size_t count(const std::string& prefix) const {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> lines;
};

class FlashRig final : public testing::SimToolDrive {
public:
    explicit FlashRig(const std::string& profile = "rom-a") : SimToolDrive(profile) {
        EXPECT_EQ(problem, "");
        station.stationFolder = testing::FreshTestFolder().string();
    }

    Lines lines;
    ToolProgress progress;
    NoSaves saves;
    ToolEnvironment env{*this, config, station, ui, lines, progress, saves, clock};
    ToolPageState page;
};

}  // namespace nalor::flashtest
