// nalor-cli usb, run as the built program on a simulated tree and on a sysfs fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "SysfsFixture.h"
#include "UsbTestSupport.h"
#include "support/CliRunner.h"

namespace nalor::testing {
namespace {

const std::filesystem::path& kCli = testing::CliPath();

using testing::CliRun;

CliRun RunCli(const std::string& args) { return testing::RunCli("usb " + args); }

class UsbCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kCli)) GTEST_SKIP() << "nalor-cli is not built";
    }
};

// The simulated tree is run's: the same drive lands on the same station port, numbered from 1.
TEST_F(UsbCommand, SimulatedDrivesOnTheHubPorts) {
    CliRun run = RunCli("--sim 9 --mode 2");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Hub 2  sim-hub-B  8 ports\n  port  1  state 0x12  station 9   sim8\n"
                           "  port  2  state 0x00  station 10\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  Port 9   hub 2 port 1  sim8\n"), std::string::npos);
    // Port mode 1: the drives sit on the root hub's ports, as run --sim puts them.
    run = RunCli("--sim 4");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Hub 0  sim-usb1  16 ports  (root hub)\n  port  1  state 0x12  station 1   sim0\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("  Port 4   hub 0 port 4  sim3\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("  Port 5 "), std::string::npos) << run.out;
}

TEST_F(UsbCommand, SysfsFixture) {
    const auto dir = UsbTestFolder();
    SysfsFixture fx(dir);
    fx.addRootHub(1, "0000:00:14.0", 2);
    fx.addDrive("1-2", {"SN", 0, {{"sg4", "sdb"}}});
    CliRun run = RunCli("--sysfs '" + fx.sysRoot() + "' --dev '" + fx.devRoot() + "'");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  port  2  state 0x12  station 2   " + fx.devRoot() + "/sg4\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(RunCli("--sysfs '" + (dir / "none").string() + "'").status, 1);
}

TEST_F(UsbCommand, BadArguments) {
    for (const char* args : {"--mode 3", "--sim 17", "--sim x", "--sim 2 --sysfs /sys", "--mode", "--bogus"})
        EXPECT_EQ(RunCli(args).status, 2) << args;
    EXPECT_EQ(RunCli("--help").status, 0);
}

}  // namespace
}  // namespace nalor::testing
