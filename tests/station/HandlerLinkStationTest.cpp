// The handler link on a whole station: the scan takes the handler's starts, workers run scripted
// verdicts on simulated drives, and a test socket plays the handler.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "StationRig.h"
#include "platform/UnixSocket.h"
#include "station/HandlerLink.h"

namespace nalor::test {
namespace {

namespace fs = std::filesystem;
using Block = std::array<uint8_t, kLinkBlockSize>;

Block MakeBlock(uint16_t code, uint16_t sockets = 0) {
    Block b{};
    b[0] = uint8_t(code);
    b[1] = uint8_t(code >> 8);
    for (int i = 0; i < kHandlerSocketCount; ++i) b[size_t(3 + i)] = (sockets >> i) & 1u;
    return b;
}

// A station with its handler link, and a socket that plays the handler.
class HandlerStation {
public:
    HandlerStation() {
        char pattern[] = "/tmp/nalor-hls-XXXXXX";  // socket paths must stay short
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        rig.setup.settings.autoHandler = 1;
        EXPECT_EQ(handler_.bind(SocketPath(dir_, kHandlerSocketName)), 0);
    }
    ~HandlerStation() {
        release();
        if (rig.station) rig.station->stop(std::chrono::seconds(20));
        link_.reset();
        handler_.close();
        fs::remove_all(dir_);
    }
    HandlerStation(const HandlerStation&) = delete;
    HandlerStation& operator=(const HandlerStation&) = delete;

    // The station and its link. Port 0's first run ends with firstVerdict, other runs pass; the
    // runs of the held ports wait until release().
    void make(int32_t firstVerdict, uint16_t held) {
        held_ = held;
        Station& station = rig.make();
        station.setLlfRunner([this, firstVerdict](LlfEnv&, PortSlot& slot, const ProductionConfig&, std::string&) {
            const int port = slot.portIndex;
            if ((held_ >> port) & 1u) {
                std::unique_lock lock(gateMutex_);
                gate_.wait(lock, [this] { return released_; });
            }
            slot.errorCode = (port == 0 && runs_++ == 0) ? firstVerdict : 0;
            slot.errorLocation = kNoErrorLocation;
        });
        link_ = std::make_unique<HandlerLink>(rig.trace, rig.clock, station.presenceTable(), dir_);
        ASSERT_EQ(link_->open(), 0);
        station.setHandlerLink(link_.get());
        // The first pass numbers the ports, the second finds the drives on them.
        ASSERT_TRUE(station.scanPass());
        ASSERT_TRUE(station.scanPass());
    }
    void release() {
        std::lock_guard lock(gateMutex_);
        released_ = true;
        gate_.notify_all();
    }

    void send(const Block& b) {
        ASSERT_EQ(handler_.sendTo(SocketPath(dir_, kStationSocketName), b.data(), b.size()), 0);
        ASSERT_GE(link_->serviceOnce(), 1);
    }
    // A start message, taken by the next scan pass.
    void start(uint16_t sockets) {
        send(MakeBlock(0x30, sockets));
        ASSERT_TRUE(rig.station->scanPass());
    }
    // Waits until the runs of these ports are in test (or, with done, have ended).
    bool waitRuns(uint16_t ports, bool done) const {
        auto all = [&] {
            for (int p = 0; p < kPortCount; ++p) {
                if (!(ports >> p & 1u)) continue;
                const bool inTest = rig.station->presenceTable()[size_t(p)].inTest.load() != 0;
                const bool ended = rig.station->result(p).outcome != PortOutcome::None;
                if (done ? (inTest || !ended) : !inTest) return false;
            }
            return true;
        };
        for (int i = 0; i < 2000 && !all(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return all();
    }
    // The blocks the station sent so far.
    std::vector<Block> received(int waitMs = 200) {
        std::vector<Block> blocks;
        while (handler_.waitReadable(blocks.empty() ? waitMs : 50)) {
            Datagram d;
            if (handler_.receive(d) != 0) break;
            blocks.push_back(d.data);
        }
        return blocks;
    }
    HandlerLink& link() { return *link_; }

    StationRig rig;

private:
    std::string dir_;
    std::unique_ptr<HandlerLink> link_;
    UnixSocket handler_;
    std::atomic<int> runs_{0};  // port 0's
    uint16_t held_ = 0;
    std::mutex gateMutex_;
    std::condition_variable gate_;
    bool released_ = false;
};

// Every case ends with one results message that tells each loaded socket's truth, and with the
// station closing on a close request only while nothing is in test.
TEST(HandlerLinkStation, ResultsNeverReadAsAPassThatDidNotHappen) {
    struct Case {
        const char* name;
        uint16_t drives;       // ports with a drive
        int32_t firstVerdict;  // port 0's first run; every other run passes
        uint16_t first;        // sockets of the first start
        uint16_t held;         // ports whose runs stay in test until the end
        uint16_t second;       // sockets of a second start, after the other runs ended (0: none)
        std::vector<std::pair<int, uint8_t>> results;  // of the last start's results message
    };
    const uint8_t notRun = kSocketResultNotRun;
    const Case cases[] = {
        {"failed drive not run again while another port runs", 0b11, 0x3F, 0b11, 0b10, 0b11, {{0, 0x3F}, {1, 0x00}}},
        {"failed drive not run again", 0b1, 0x3F, 0b1, 0, 0b1, {{0, 0x3F}}},
        {"passed drive not run again", 0b1, 0, 0b1, 0, 0b1, {{0, 0x00}}},
        {"empty socket beside a drive", 0b1, 0x13, 0b101, 0, 0, {{0, 0x13}, {2, notRun}}},
        {"every loaded socket empty", 0, 0, 0b101000, 0, 0, {{3, notRun}, {5, notRun}}},
        {"drive held back by an earlier start, loaded now", 0b11, 0, 0b01, 0, 0b10, {{1, notRun}}},
        {"close while the only port is in test", 0b1, 0x3F, 0b1, 0b1, 0, {{0, 0x3F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandlerStation h;
        for (int p = 0; p < kPortCount; ++p) {
            if (c.drives >> p & 1u) h.rig.plug(p);
        }
        ASSERT_NO_FATAL_FAILURE(h.make(c.firstVerdict, c.held));

        ASSERT_NO_FATAL_FAILURE(h.start(c.first));
        if (c.held != 0) {
            ASSERT_TRUE(h.waitRuns(c.held, false));
            h.send(MakeBlock(0x60));
            EXPECT_FALSE(h.link().takeCloseRequest());
            EXPECT_TRUE(h.rig.trace.contains("close request refused: port"));
        }
        if (c.second != 0) {
            ASSERT_TRUE(h.waitRuns(c.first & c.drives & ~c.held, true));
            // Without held runs the first start has had its results message.
            ASSERT_EQ(h.received().size(), c.held == 0 ? 1u : 0u);
            ASSERT_NO_FATAL_FAILURE(h.start(c.second));
        }
        h.release();
        h.rig.waitForWorkers();

        const std::vector<Block> messages = h.received(1000);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0][0], 0x40);
        for (const auto& [socket, expected] : c.results)
            EXPECT_EQ(messages[0][size_t(3 + socket)], expected) << "socket " << socket;
        h.send(MakeBlock(0x40));  // a status query now reads the same
        const std::vector<Block> answer = h.received();
        ASSERT_EQ(answer.size(), 1u);
        for (const auto& [socket, expected] : c.results)
            EXPECT_EQ(answer[0][size_t(3 + socket)], expected) << "socket " << socket;

        // A refused close is not kept for when the runs end; a new one closes.
        EXPECT_FALSE(h.link().takeCloseRequest());
        h.send(MakeBlock(0x60));
        EXPECT_TRUE(h.link().takeCloseRequest());
    }
}

}  // namespace
}  // namespace nalor::test
