// nalor-cli run with the automatic handler link, the handler played by this test over the
// station's socket: a close request is refused while a port is in test, and not kept for later.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "config/ConfigTestTemp.h"
#include "platform/ProcessSpawn.h"
#include "platform/ProfileFile.h"
#include "platform/UnixSocket.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using Block = std::array<uint8_t, kLinkBlockSize>;

const fs::path kCli = fs::path(NALOR_BINARY_DIR) / "nalor-cli";

Block MakeBlock(uint16_t code, uint16_t sockets = 0) {
    Block b{};
    b[0] = uint8_t(code);
    b[1] = uint8_t(code >> 8);
    for (int i = 0; i < 12; ++i) b[size_t(3 + i)] = (sockets >> i) & 1u;
    return b;
}

class HandlerClose : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kCli)) GTEST_SKIP() << "nalor-cli is not built";
        scratch_ = testing::FreshTestFolder();
        station_ = scratch_ / "station";
        fs::create_directories(station_);
        for (const char* item : {"AP_Setting.ini", "AP_ErrorCodeList.txt", "ConfigFile", "LLF", "Param"})
            fs::copy(fs::path(NALOR_SOURCE_DIR) / "examples" / item, station_ / item, fs::copy_options::recursive);
        ProfileFile ini;
        ProfileFile::Load((station_ / "AP_Setting.ini").string(), ini);
        ini.setString("AP_SETTING", "AUTO_HANDLER", "1");
        testing::WriteBytes(station_ / "AP_Setting.ini", ini.text());
        // Socket paths must fit the 108 bytes of a Unix socket address: a short folder of its own.
        char pattern[] = "/tmp/nalor-hc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        sockets_ = pattern;
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            WaitProgram(pid_, 10000);
        }
        handler_.close();
        if (!sockets_.empty()) fs::remove_all(sockets_);
    }

    void startStation() {
        const std::string command = "exec '" + kCli.string() + "' run --station '" + station_.string() +
                                    "' --sim 1 --sim-latency-us 50 --json > '" + (scratch_ / "out").string() +
                                    "' 2> '" + (scratch_ / "err").string() + "'";
        const std::string folder = std::string(kSocketFolderVariable) + "=" + sockets_.string();
        ASSERT_EQ(SpawnProgram("sh", {"-c", command}, {folder}, pid_), 0);
        const std::string station = (sockets_ / kStationSocketName).string();
        for (int i = 0; i < 3000 && !UnixSocket::isListening(station); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(UnixSocket::isListening(station)) << testing::ReadBytes(scratch_ / "err");
        ASSERT_EQ(handler_.bind((sockets_ / kHandlerSocketName).string()), 0);
    }
    void send(const Block& b) {
        ASSERT_EQ(handler_.sendTo((sockets_ / kStationSocketName).string(), b.data(), b.size(), 500), 0);
    }
    // Socket 0's byte in the answer to a status query; -1 when no answer comes.
    int socket0() {
        send(MakeBlock(0x40));
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < end;) {
            if (!handler_.waitReadable(100)) continue;
            Datagram d;
            if (handler_.receive(d) == 0 && d.length == kLinkBlockSize && d.data[0] == 0x40) return d.data[3];
        }
        return -1;
    }
    // Polls socket 0 until its byte differs from the given one; the last byte read.
    int pollWhile(int byte, std::chrono::seconds limit) {
        int now = socket0();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (now == byte && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = socket0();
        }
        return now;
    }

    fs::path scratch_;
    fs::path station_;
    fs::path sockets_;
    UnixSocket handler_;
    int pid_ = -1;
};

TEST_F(HandlerClose, CloseWhileInTestIsRefusedAndALaterCloseEndsTheStation) {
    ASSERT_NO_FATAL_FAILURE(startStation());
    send(MakeBlock(0x30, 0b1));
    ASSERT_EQ(pollWhile(0x00, std::chrono::seconds(30)), 0xFE) << "socket 0 never went into test";

    send(MakeBlock(0x60));
    EXPECT_EQ(pollWhile(0xFE, std::chrono::seconds(120)), 0x00) << "the drive should pass";
    // The run has ended; the refused request does not close the station now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int exitCode = -1;
    ASSERT_FALSE(ProgramEnded(pid_, &exitCode)) << testing::ReadBytes(scratch_ / "out");

    send(MakeBlock(0x60));
    ASSERT_TRUE(WaitProgram(pid_, 30000, &exitCode));
    pid_ = -1;
    EXPECT_EQ(exitCode, 0);
    const std::string out = testing::ReadBytes(scratch_ / "out");
    EXPECT_NE(out.find("\"endedBy\":\"handler\""), std::string::npos) << out;
}

}  // namespace
}  // namespace nalor
