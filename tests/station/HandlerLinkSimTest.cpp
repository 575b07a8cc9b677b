// The station side against the nalor-handler-sim program, over real sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
    CaptureTrace trace_;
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
                link_->workerStarting(p);
            }
            link_->finishStart();
            for (int p : {0, 1}) presence_[size_t(p)].inTest = 1;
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

// A handler that floods the station with status queries and never reads the answers holds
// nothing up: the answers it has no room for are dropped at once, a worker's results message
// returns at once, and a handler program that comes afterwards is served in its usual time.
TEST_F(HandlerSimProgram, AQueryFloodThatIsNeverReadStallsNothing) {
    using Steady = std::chrono::steady_clock;
    using std::chrono::microseconds;
    // The station's service thread as the station runs it, every pass timed.
    const auto t0 = Steady::now();
    auto nowUs = [t0] { return std::chrono::duration_cast<microseconds>(Steady::now() - t0).count() + 1; };
    std::atomic<int> taken{0};
    std::atomic<int64_t> worstPassUs{0};
    std::atomic<int64_t> passBegan{0};  // 0 between passes
    auto worstPass = [&] { return std::max<int64_t>(worstPassUs, passBegan ? nowUs() - passBegan : 0); };
    std::jthread service([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (!link_->waitForMessage(20)) continue;
            passBegan = nowUs();
            taken += link_->serviceOnce();
            worstPassUs = worstPass();
            passBegan = 0;
        }
    });

    // The flooder has its own socket, so the handler program can come while it is still there.
    UnixSocket flooder;
    ASSERT_EQ(flooder.bind(SocketPath(dir_, "QUERY_FLOOD")), 0);
    std::array<uint8_t, kLinkBlockSize> query{};
    query[0] = 0x40;
    const std::string station = SocketPath(dir_, kStationSocketName);
    int sent = 0;
    int reports = 0;
    int64_t worstReportUs = 0;
    int64_t worstPassDuringFlood = 0;
    const auto floodEnd = Steady::now() + std::chrono::seconds(3);
    for (auto nextReport = Steady::now(); Steady::now() < floodEnd;) {
        if (flooder.sendTo(station, query.data(), query.size(), 0) == 0) ++sent;
        if (Steady::now() >= nextReport && !link_->handlerAddress().empty()) {
            // A worker ends its run meanwhile; its results message goes to the flooder, the
            // handler the station last heard from.
            const int64_t begin = nowUs();
            link_->reportResult(0, 0x3F);
            worstReportUs = std::max(worstReportUs, nowUs() - begin);
            ++reports;
            nextReport += std::chrono::milliseconds(100);
        }
        worstPassDuringFlood = std::max(worstPassDuringFlood, worstPass());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The station catches up at once: nothing is left waiting at its socket.
    const auto caughtUpBy = Steady::now() + std::chrono::seconds(5);
    while (taken.load() < sent && Steady::now() < caughtUpBy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(sent, 500);
    EXPECT_EQ(taken.load(), sent);
    EXPECT_GE(reports, 10);
    // A reply that waits for the handler blocks 500 ms, so a pass answering a flood would block
    // for seconds; the bounds leave room for a loaded machine and the sanitizers.
    EXPECT_LT(std::max(worstPassDuringFlood, worstPass()), 1500000) << "a service pass blocked (us)";
    EXPECT_LT(worstReportUs, 450000) << "a worker's results message blocked (us)";
    EXPECT_TRUE(trace_.contains("dropped: its queue is full"));

    // A handler program now: it starts socket 0, polls and gets the run's result in time.
    presence_[0].present = 1;
    spawn("--sockets 0 --poll-ms 20 --timeout-ms 4000");
    int exitCode = -1;
    int polls = -1;
    const auto deadline = Steady::now() + std::chrono::seconds(20);
    while (Steady::now() < deadline) {
        uint16_t mask = 0;
        if (link_->takeStartRequest(mask)) {
            EXPECT_EQ(mask, 0x1);
            presence_[0].workerBusy = 1;
            link_->workerStarting(0);
            link_->finishStart();
            presence_[0].inTest = 1;
            polls = 0;
        } else if (polls >= 0 && ++polls == 10) {
            link_->reportResult(0, 0x3F);
        }
        if (ProgramEnded(pid_, &exitCode)) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    service.request_stop();
    service.join();
    EXPECT_EQ(exitCode, 1) << output();
    EXPECT_NE(output().find("socket 0: 0x3F Error"), std::string::npos) << output();
    EXPECT_TRUE(trace_.contains("messages were dropped on a full handler queue"));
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
