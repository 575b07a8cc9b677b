// A whole LLF run of the station (nalor-cli llf) on the simulated firmware: the S block it leaves
// in the flash carries the configuration's model name, serial number and firmware revision, and
// the drive state file keeps it for a later reader.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimLlfFirmwareSystemHost.h"
#include "sim/SimDriveState.h"

namespace nalor::sim::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A station folder of its own: the sample files, with the configuration's code file replaced.
fs::path MakeStation(const std::string& name, const std::string& codeFile) {
    const char* root = std::getenv("NALOR_TEST_TMP");
    const fs::path station = fs::path(root ? root : "/tmp") / name;
    fs::remove_all(station);
    fs::create_directories(station);
    const fs::path examples = fs::path(NALOR_SOURCE_DIR) / "examples";
    for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
        fs::copy(examples / item, station / item, fs::copy_options::recursive);
    const fs::path cfg = station / "ConfigFile" / "QZ7150_Normal.cfg";
    std::string text = ReadText(cfg);
    const size_t at = text.find("LLF_FILENAME=");
    text.replace(at, text.find('\n', at) - at, "LLF_FILENAME=" + codeFile);
    std::ofstream(cfg, std::ios::binary | std::ios::trunc) << text;
    return station;
}

int RunLlf(const fs::path& station, const std::string& profile, std::string& out) {
    const fs::path cli = fs::path(NALOR_BINARY_DIR) / "nalor-cli";
    const std::string command = "cd '" + station.string() + "' && '" + cli.string() + "' llf --sim " + profile +
                                " --state state --config ConfigFile/QZ7150_Normal.cfg 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = pclose(pipe);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Field(const std::array<uint8_t, 1024>& image, size_t offset, size_t width) {
    return std::string(reinterpret_cast<const char*>(&image[offset]), width);
}

TEST(SimLlfSystemAreaRun, TheSBlockOfAWholeRunNamesTheDriveAndOutlivesTheProcess) {
    struct Case {
        const char* profile;
        const char* codeFile;
    };
    for (const Case& c : {Case{"rom-a", "QZ7150_LLF_A.bin"}, Case{"rom-b", "QZ7150_LLF_AB.bin"}}) {
        const fs::path station = MakeStation(std::string("sysarea-run-") + c.profile, c.codeFile);
        std::string out;
        ASSERT_EQ(RunLlf(station, c.profile, out), 0) << out;
        ASSERT_NE(out.find("RESULT PASS 0x00"), std::string::npos) << out;

        SimHost drive(LlfProfile(c.profile));
        std::string error;
        ASSERT_TRUE(LoadSimDriveState(drive.drive(), (station / "state" / "port1.state").string(), error)) << error;
        std::array<uint8_t, 1024> sBlock{};
        SimSystemStore system;
        drive.drive().withFirmware([&](SimFirmware& firmware, SimFirmwareContext&) {
            auto& llf = dynamic_cast<SimLlfFirmware&>(firmware);
            EXPECT_TRUE(llf.readSBlock(sBlock)) << c.profile;
            system = llf.systemArea();
        });
        // The model has an odd length and gets a trailing space; the serial is the configuration's.
        EXPECT_EQ(Field(sBlock, 404, 40), "NALOR SIM SSD 128GB " + std::string(20, '\0')) << c.profile;
        EXPECT_EQ(Field(sBlock, 444, 20), "NS2612000001" + std::string(8, '\0')) << c.profile;
        EXPECT_EQ(Field(sBlock, 464, 8), "SIM1.00" + std::string(1, '\0')) << c.profile;
        EXPECT_EQ(GetBe16(&sBlock[220]), system.sBlocks[0]) << c.profile;
        EXPECT_EQ(GetBe16(&sBlock[236]), system.groups[3]) << c.profile;
        // The run log names the same blocks.
        char line[40];
        std::snprintf(line, sizeof line, "+ Code Group[1]: 0x%04X", unsigned(system.groups[3]));
        EXPECT_NE(out.find(line), std::string::npos) << c.profile;
    }
}

}  // namespace
}  // namespace nalor::sim::test
