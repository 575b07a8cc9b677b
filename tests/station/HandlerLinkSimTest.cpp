// The station side against the nalor-handler-sim program, over real sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/ProcessSpawn.h"
#include "platform/Trace.h"
#include "platform/UnixSocket.h"
#include "station/HandlerLink.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

class HandlerSimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = std::string(NALOR_BINARY_DIR) + "/nalor-handler-sim";
        if (!fs::exists(program_)) GTEST_SKIP() << "nalor-handler-sim is not built";
        char pattern[] = "/tmp/nalor-hsim-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        link_ = std::make_unique<HandlerLink>(trace_, clock_, presence_, dir_);
        ASSERT_EQ(link_->open(), 0);
    }
    void TearDown() override {
        if (pid_ > 0 && !WaitProgram(pid_, 5000)) ADD_FAILURE() << "nalor-handler-sim did not end";
        link_.reset();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    void spawn(const std::string& options) {
        std::string command = "exec '" + program_ + "' --socket-dir '" + dir_ + "' " + options + " > '" +
                              dir_ + "/out' 2>&1";
        ASSERT_EQ(SpawnProgram("sh", {"-c", command}, {}, pid_), 0);
    }
    std::string output() const {
        std::ifstream in(dir_ + "/out");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string program_;
    std::string dir_;
    NullTrace trace_;
    RealClock clock_;
    PortPresenceTable presence_;
    std::unique_ptr<HandlerLink> link_;
    int pid_ = -1;
};

TEST_F(HandlerSimProgram, StartsSocketsPollsAndPrintsTheResults) {
    presence_[0].present = 1;
    presence_[1].present = 1;
    spawn("--sockets 0,1 --poll-ms 20 --timeout-ms 20000");

    int exitCode = -1;
    int servicesSinceStart = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        link_->waitForMessage(20);
        link_->serviceOnce();
        uint16_t mask = 0;
        if (link_->takeStartRequest(mask)) {
            EXPECT_EQ(mask, 0x3);
            for (int p : {0, 1}) {
                presence_[size_t(p)].workerBusy = 1;
                presence_[size_t(p)].inTest = 1;
            }
            servicesSinceStart = 0;
        } else if (servicesSinceStart >= 0 && ++servicesSinceStart == 5) {
            link_->reportResult(0, 0);
            link_->reportResult(1, 0x3F);
        }
        if (ProgramEnded(pid_, &exitCode)) {
            pid_ = -1;
            break;
        }
    }
    EXPECT_EQ(exitCode, 1);
    std::string out = output();
    EXPECT_NE(out.find("start: mask 0x003"), std::string::npos) << out;
    EXPECT_NE(out.find("socket 0: 0x00 Pass"), std::string::npos) << out;
    EXPECT_NE(out.find("socket 1: 0x3F Error"), std::string::npos) << out;
}

TEST_F(HandlerSimProgram, ListensUntilTheStationClosesIt) {
    spawn("--timeout-ms 20000");
    std::string handlerPath = SocketPath(dir_, kHandlerSocketName);
    for (int i = 0; i < 1000 && !UnixSocket::isListening(handlerPath); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(link_->sendToHandler(HandlerBlock::make(kHandlerHello)), 0);
    link_->close();
    int exitCode = -1;
    ASSERT_TRUE(WaitProgram(pid_, 10000, &exitCode));
    pid_ = -1;
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(output(), "station: hello\nstation: close request\n");
}

TEST_F(HandlerSimProgram, NoStationIsReported) {
    link_.reset();  // the station's socket is gone
    spawn("--sockets 2 --timeout-ms 2000");
    int exitCode = -1;
    ASSERT_TRUE(WaitProgram(pid_, 10000, &exitCode));
    pid_ = -1;
    EXPECT_EQ(exitCode, 3);
    EXPECT_NE(output().find("no station at"), std::string::npos) << output();
}

TEST_F(HandlerSimProgram, OptionsAreChecked) {
    struct Case {
        const char* options;
        int exitCode;
    };
    for (const Case& c : {Case{"--help", 0}, Case{"--sockets 12", 2}, Case{"--sockets 1,x", 2},
                          Case{"--mask 0x1000", 2}, Case{"--poll-ms", 2}, Case{"--texts a,b,c,d,e", 2}}) {
        SCOPED_TRACE(c.options);
        spawn(c.options);
        int exitCode = -1;
        ASSERT_TRUE(WaitProgram(pid_, 10000, &exitCode));
        pid_ = -1;
        EXPECT_EQ(exitCode, c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_NE(output().find("Usage: nalor-handler-sim"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace nalor
