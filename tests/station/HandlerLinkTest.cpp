/*
 * Tests the station's side of the handler link on its own: a bound handler socket in a temporary
 * folder plays the handler program, and the test flips the presence table the way the scan and the
 * workers would. Every exchange is a 516-byte datagram: a little-endian code in bytes 0 and 1, a
 * reply byte at 2, one byte per socket from byte 3, and an acknowledge byte at 515. The link reads
 * only when serviceOnce() is called, so each send is followed by a service before any answer is
 * looked for. A start has to be taken with takeStartRequest(), then workerStarting() for each
 * port, then finishStart(), before results are reported.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/ProcessSpawn.h"
#include "platform/Trace.h"
#include "platform/UnixSocket.h"
#include "station/HandlerLink.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using Block = std::array<uint8_t, 516>;

// Blocks as the handler program builds them, written out byte by byte.
Block MakeBlock(uint16_t code, uint8_t reply, std::initializer_list<int> sockets = {}) {
    Block b{};
    b[0] = uint8_t(code);
    b[1] = uint8_t(code >> 8);
    // The reply byte decides whether the station answers at all; it is zero unless a case sets it.
    b[2] = reply;
    // Socket s lives at byte 3 + s, so socket 0 is byte 3 and socket 4 is byte 7.
    for (int s : sockets) b[size_t(3 + s)] = 1;
    return b;
}

class HandlerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nalor-link-XXXXXX";  // socket paths must stay short
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The link reads the same presence table the tests set by hand, so the tests can stand in
        // for the scan and the workers.
        link_ = std::make_unique<HandlerLink>(trace_, clock_, presence_, dir_);
        ASSERT_EQ(link_->open(), 0);
        // The handler's socket sits in the same folder as the station's, which is where the link
        // sends its answers.
        ASSERT_EQ(handler_.bind(SocketPath(dir_, kHandlerSocketName)), 0);
    }
    void TearDown() override {
        // The link is destroyed before the handler socket is closed, and the folder is removed
        // last, after both socket files are done with.
        link_.reset();
        handler_.close();
        fs::remove_all(dir_);
    }

    std::string stationPath() const { return SocketPath(dir_, kStationSocketName); }
    void send(const Block& b) { ASSERT_EQ(handler_.sendTo(stationPath(), b.data(), b.size()), 0); }
    void sendAndService(const Block& b) {
        send(b);
        // serviceOnce() returns how many datagrams it handled, so at least one means the block was
        // read before the test goes on.
        ASSERT_GE(link_->serviceOnce(), 1);
    }
    // The next block the station sent to the handler, if one arrives within waitMs.
    bool received(Block& out, int waitMs = 500) {
        if (!handler_.waitReadable(waitMs)) return false;
        Datagram d;
        // A datagram of any other length than a full block counts as nothing received.
        if (handler_.receive(d) != 0 || d.length != out.size()) return false;
        out = d.data;
        return true;
    }
    // A quiet 50 ms window is taken as proof that no message was sent.
    bool nothingReceived() { return !handler_.waitReadable(50); }
    Block query() {
        Block answer{};
        // A status query with reply byte 0 is still answered, unlike the 0x20 case with reply 0 in
        // the answer test.
        sendAndService(MakeBlock(0x40, 0));
        EXPECT_TRUE(received(answer));
        return answer;
    }
    // A start for the given sockets, taken by the scan as it does: a worker starts on each of
    // those ports (present), then each sets its in-test flag.
    void startRunning(std::initializer_list<int> sockets) {
        // Ports are marked present before the start arrives, as they would be once the scan has
        // found drives.
        for (int s : sockets) presence_[size_t(s)].present = 1;
        sendAndService(MakeBlock(0x30, 0, sockets));
        uint16_t mask = 0;
        ASSERT_TRUE(link_->takeStartRequest(mask));
        for (int s : sockets) {
            EXPECT_TRUE(mask & (1u << s));
            // workerBusy is set before workerStarting(), which is the order the scan uses when it
            // hands a port to a worker.
            presence_[size_t(s)].workerBusy = 1;
            link_->workerStarting(s);
        }
        link_->finishStart();
        // inTest is raised only after finishStart(), as each worker raises it once its run begins.
        for (int s : sockets) presence_[size_t(s)].inTest = 1;
    }

    std::string dir_;
    CaptureTrace trace_;
    FakeClock clock_;
    PortPresenceTable presence_;
    std::unique_ptr<HandlerLink> link_;
    UnixSocket handler_;
};

TEST_F(HandlerLinkTest, AnswersFollowTheReplyByteAndTheCode) {
    struct Case {
        uint16_t code;
        uint8_t reply;
        bool answered;
        uint8_t acknowledge;
    };
    // Reply 1 gets an answer for codes 0x00, 0x20, 0x50 and 0x30, but only 0x00 and 0x20 set the
    // acknowledge byte. Reply 0 on 0x20 and reply 2 on 0x00 get no answer, and the codes 0x33 and
    // 0x70 are never answered.
    const Case cases[] = {
        {0x00, 1, true, 1}, {0x20, 1, true, 1}, {0x20, 0, false, 0}, {0x00, 2, false, 0},
        {0x50, 1, true, 0}, {0x30, 1, true, 0}, {0x33, 1, false, 0}, {0x70, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code << " reply " << int(c.reply));
        Block b = MakeBlock(c.code, c.reply);
        b[35] = 'T';  // second text of a texts message, kept as it was
        sendAndService(b);
        Block answer{};
        if (!c.answered) {
            EXPECT_TRUE(nothingReceived());
            continue;
        }
        ASSERT_TRUE(received(answer));
        // The answer echoes the code in the same little-endian order it arrived in.
        EXPECT_EQ(answer[0] | answer[1] << 8, c.code);
        EXPECT_EQ(answer[35], 'T');
        // Byte 515 is the last byte of the block and carries the acknowledge flag.
        EXPECT_EQ(answer[515], c.acknowledge);
    }
    // An unanswered, unknown code still leaves a trace line with its code in four hex digits.
    EXPECT_TRUE(trace_.contains("code 0x0033"));
    // The handler's address is learned from the sender of the messages.
    EXPECT_EQ(link_->handlerAddress(), SocketPath(dir_, kHandlerSocketName));
}

TEST_F(HandlerLinkTest, StartMessageSetsEnablesAndIsTakenOnce) {
    // A result left over from before the start, 0x13 on socket 3, must be cleared by the new
    // start.
    link_->reportResult(3, 0x13);
    Block start = MakeBlock(0x30, 0, {0, 2, 11});
    start[5] = 9;  // any non-zero byte loads the socket
    sendAndService(start);
    EXPECT_TRUE(link_->startRequested());
    EXPECT_EQ(link_->socketResult(3), 0);
    uint16_t mask = 0;
    ASSERT_TRUE(link_->takeStartRequest(mask));
    // Sockets 0, 2 and 11 give bits 0, 2 and 11, which is 0x001 + 0x004 + 0x800 = 0x805.
    EXPECT_EQ(mask, 0x805);
    EXPECT_FALSE(link_->takeStartRequest(mask));
    EXPECT_FALSE(link_->startRequested());
    EXPECT_TRUE(link_->socketEnabled(2));
    EXPECT_FALSE(link_->socketEnabled(1));
    // Socket 13 and socket -1 lie outside the handler's sockets and always read as not enabled.
    EXPECT_FALSE(link_->socketEnabled(13));
    EXPECT_FALSE(link_->socketEnabled(-1));

    // A start that loads no socket is still a start: it is taken with an empty mask and clears the
    // earlier enables.
    sendAndService(MakeBlock(0x30, 0));
    ASSERT_TRUE(link_->takeStartRequest(mask));
    EXPECT_EQ(mask, 0);
    EXPECT_FALSE(link_->socketEnabled(0));
}

TEST_F(HandlerLinkTest, StatusQueryWhileSocketsRunSuppressesTheAutomaticResults) {
    startRunning({1, 4});
    presence_[2].inTest = 1;  // a port whose socket is not loaded does not count
    Block answer = query();
    EXPECT_EQ(answer[0], 0x40);
    EXPECT_EQ(answer[2], 0);
    // Loaded sockets whose ports are in test read 0xFE, meaning still running.
    EXPECT_EQ(answer[4], 0xFE);
    EXPECT_EQ(answer[7], 0xFE);
    // Socket 2 reads 0 because it is not loaded, even though its port is marked in test.
    EXPECT_EQ(answer[5], 0);
    // The results are still owed to the handler, since the answer told it the sockets were
    // running.
    EXPECT_TRUE(link_->resultsPending());

    link_->reportResult(1, 0x13);
    link_->reportResult(4, 0);
    EXPECT_EQ(presence_[1].inTest.load(), 0);
    EXPECT_EQ(presence_[4].inTest.load(), 0);
    // Once a query has shown sockets running, the last result does not go out by itself; the
    // handler is expected to poll again.
    EXPECT_TRUE(nothingReceived());

    answer = query();
    EXPECT_EQ(answer[4], 0x13);
    EXPECT_EQ(answer[7], 0);
    // The query that shows the final results settles the debt, so no results message stays
    // pending.
    EXPECT_FALSE(link_->resultsPending());
}

TEST_F(HandlerLinkTest, LastLoadedSocketSendsTheResults) {
    startRunning({0, 2});
    link_->reportResult(0, 0x3F);
    // The first of two loaded sockets to finish sends nothing; only the last one does.
    EXPECT_TRUE(nothingReceived());
    link_->reportResult(2, 0);
    Block results{};
    ASSERT_TRUE(received(results));
    EXPECT_EQ(results[0], 0x40);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(results[3], 0x3F);
    EXPECT_EQ(results[5], 0);
    // The results message is sent on the station's own initiative, so its acknowledge byte is 0.
    EXPECT_EQ(results[515], 0);
    EXPECT_TRUE(nothingReceived());
}

TEST_F(HandlerLinkTest, SocketsWaitingForTheirWorkerNeverReadAsPassed) {
    presence_[0].present = 1;  // socket 1 is loaded but the station sees no drive there
    sendAndService(MakeBlock(0x30, 0, {0, 1}));
    Block answer = query();  // the scan has not taken the start yet
    // Before the scan takes the start, every loaded socket reads as still running, even one with
    // no drive behind it.
    EXPECT_EQ(answer[3], 0xFE);
    EXPECT_EQ(answer[4], 0xFE);

    uint16_t mask = 0;
    ASSERT_TRUE(link_->takeStartRequest(mask));
    EXPECT_EQ(mask, 0x3);
    answer = query();  // the scan is starting the ports
    EXPECT_EQ(answer[3], 0xFE);
    EXPECT_EQ(answer[4], 0xFE);
    presence_[0].workerBusy = 1;
    link_->workerStarting(0);
    link_->finishStart();
    answer = query();  // the worker of port 0 has not set inTest yet; socket 1 has no drive
    EXPECT_EQ(answer[3], 0xFE);
    // Once the start is finished, a loaded socket with no worker reads as not run. A worker that
    // has begun but has not yet raised inTest still reads 0xFE.
    EXPECT_EQ(answer[4], kSocketResultNotRun);

    link_->reportResult(0, 0x55);
    EXPECT_TRUE(nothingReceived());  // the handler is polling
    answer = query();
    EXPECT_EQ(answer[3], 0x55);
    EXPECT_FALSE(link_->resultsPending());

    // Without a query in between the result goes out by itself (the drive of port 0 left and
    // a new one came).
    presence_[0].workerBusy = 0;
    // workerBusy was cleared above, so port 0 counts as a new drive that can take this start.
    sendAndService(MakeBlock(0x30, 0, {0, 1}));
    ASSERT_TRUE(link_->takeStartRequest(mask));
    presence_[0].workerBusy = 1;
    link_->workerStarting(0);
    link_->finishStart();
    // No query was answered while this run was going, so the results message is still owed.
    EXPECT_TRUE(nothingReceived());
    link_->reportResult(0, 0x12);
    Block results{};
    ASSERT_TRUE(received(results));
    EXPECT_EQ(results[3], 0x12);
    EXPECT_EQ(results[4], kSocketResultNotRun);
}

TEST_F(HandlerLinkTest, WorkersFinishingTogetherSendOneResultsMessage) {
    std::initializer_list<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    startRunning(all);
    std::vector<std::jthread> workers;
    for (int s : all) workers.emplace_back([this, s] { link_->reportResult(s, 0x40 + s); });
    // Clearing the vector joins every jthread, so all twelve reports have returned before the test
    // looks for a message.
    workers.clear();
    Block results{};
    ASSERT_TRUE(received(results));
    for (int s : all) EXPECT_EQ(results[size_t(3 + s)], 0x40 + s);
    // Twelve workers finishing at about the same time still produce one results message.
    EXPECT_TRUE(nothingReceived());
}

TEST_F(HandlerLinkTest, ResultBytesStayInsideTheSockets) {
    presence_[13].inTest = 1;
    // Port 13 has no handler socket. Its report still clears inTest and is traced, but no result
    // is stored.
    link_->reportResult(13, 5);
    EXPECT_EQ(presence_[13].inTest.load(), 0);
    EXPECT_TRUE(trace_.contains("port 13 has no handler socket"));
    link_->reportResult(-1, 5);
    link_->reportResult(99, 5);
    EXPECT_EQ(link_->socketResult(13), 0);

    link_->reportResult(0, 0x100);  // a failure must not read as a pass
    EXPECT_EQ(link_->socketResult(0), 0xFF);
    link_->reportResult(0, 0xFE);  // nor as still in test (the handler would poll for ever)
    EXPECT_EQ(link_->socketResult(0), 0xFF);
    link_->reportResult(0, 0x13F);
    // Only the low byte of the code is kept, as with 0x13F to 0x3F, unless that byte would read as
    // a pass (0x00) or as running (0xFE). In those two cases 0xFF is stored instead.
    EXPECT_EQ(link_->socketResult(0), 0x3F);
}

TEST_F(HandlerLinkTest, GarbledMessagesAreDroppedWithATraceLine) {
    std::vector<uint8_t> shortOne = {0x30, 0x00, 0x01, 1, 1, 1};
    ASSERT_EQ(handler_.sendTo(stationPath(), shortOne.data(), shortOne.size()), 0);
    std::vector<uint8_t> big(600, 1);
    big[0] = 0x30;
    big[1] = 0;
    ASSERT_EQ(handler_.sendTo(stationPath(), big.data(), big.size()), 0);
    ASSERT_EQ(handler_.sendTo(stationPath(), big.data(), 0), 0);  // no data: nothing to do
    // All three datagrams count as handled, including the empty one, but none of them reaches the
    // start logic.
    EXPECT_EQ(link_->serviceOnce(), 3);
    EXPECT_FALSE(link_->startRequested());
    EXPECT_TRUE(trace_.contains("dropped a 6-byte message"));
    EXPECT_TRUE(trace_.contains("dropped a 600-byte message"));
    EXPECT_TRUE(nothingReceived());

    sendAndService(MakeBlock(0x20, 1));
    Block answer{};
    ASSERT_TRUE(received(answer));
    EXPECT_EQ(answer[515], 1);

    // A sender without an address cannot be answered, but its start still counts.
    UnixSocket unnamed;
    // An unbound socket sends with no return address, so the link has nowhere to send its answer.
    ASSERT_EQ(unnamed.openUnbound(), 0);
    Block start = MakeBlock(0x30, 1, {3});
    ASSERT_EQ(unnamed.sendTo(stationPath(), start.data(), start.size()), 0);
    link_->serviceOnce();
    EXPECT_TRUE(link_->startRequested());
    EXPECT_TRUE(trace_.contains("cannot answer message 0x30"));
}

TEST_F(HandlerLinkTest, HandlerThatGoesAwayIsANormalState) {
    sendAndService(MakeBlock(0x20, 0));
    ASSERT_FALSE(link_->handlerAddress().empty());
    startRunning({0});
    handler_.close();

    link_->reportResult(0, 0);  // the results message finds nobody
    // A failed send forgets the handler's address instead of keeping a stale one.
    EXPECT_TRUE(link_->handlerAddress().empty());
    EXPECT_TRUE(trace_.contains("not sent"));

    uint64_t slept = clock_.totalSlept();
    EXPECT_EQ(link_->sendResults(), ENOENT);
    EXPECT_EQ(clock_.totalSlept() - slept, 400u);  // three looks, 200 ms apart
    EXPECT_TRUE(trace_.contains("no handler program; message 0x40 not sent"));

    ASSERT_EQ(handler_.bind(SocketPath(dir_, kHandlerSocketName)), 0);
    // Once the handler's socket is bound again, the same call succeeds with no address learned in
    // between.
    EXPECT_EQ(link_->sendResults(), 0);
    Block results{};
    ASSERT_TRUE(received(results));
    EXPECT_EQ(results[0], 0x40);
}

TEST_F(HandlerLinkTest, CloseRequestIsTakenOnce) {
    EXPECT_FALSE(link_->takeCloseRequest());
    sendAndService(MakeBlock(0x60, 0));
    EXPECT_TRUE(link_->takeCloseRequest());
    EXPECT_FALSE(link_->takeCloseRequest());
}

TEST_F(HandlerLinkTest, StartingTheProgramClosesTheOldHandlerThenSaysHello) {
    std::string program = dir_ + "/handler-program";
    std::string marker = dir_ + "/marker";
    {
        std::ofstream out(program);
        // The script writes to a temporary file and then renames it, so the wait below never reads
        // a half-written marker.
        out << "#!/bin/sh\nprintf '%s|%s' \"$NALOR_SOCKET_FOLDER\" \"$#\" > '" << marker << ".tmp'\n"
            << "mv '" << marker << ".tmp' '" << marker << "'\n";
    }
    ::chmod(program.c_str(), 0755);

    // Starting the program returns 0, and the program sees the socket folder in
    // NALOR_SOCKET_FOLDER with no arguments.
    EXPECT_EQ(link_->startHandlerProgram(program), 0);
    Block first{}, second{};
    ASSERT_TRUE(received(first));
    ASSERT_TRUE(received(second));
    EXPECT_EQ(first[0], 0x60);
    EXPECT_EQ(second[0], 0x70);
    // The hello, 0x70, follows a close request, 0x60, addressed to whatever handler was already
    // there, and its reply byte is 0.
    EXPECT_EQ(second[2], 0);
    for (int i = 0; i < 2000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, dir_ + "|0");

    // A program that cannot be started is traced; the handler that is there still gets its hello.
    EXPECT_EQ(link_->startHandlerProgram(dir_ + "/missing-program"), 0);
    // A missing program is only traced; the call still returns 0 and the close and hello still go
    // out.
    EXPECT_TRUE(trace_.contains("cannot start"));
    ASSERT_TRUE(received(first));
    ASSERT_TRUE(received(second));
    EXPECT_EQ(second[0], 0x70);
}

TEST_F(HandlerLinkTest, ExitSendsACloseRequestEvenWithoutAnOpenLink) {
    HandlerLink unopened(trace_, clock_, presence_, dir_);
    // close() sends a close request to the handler even on a link whose open() was never called.
    unopened.close();
    Block b{};
    ASSERT_TRUE(received(b));
    EXPECT_EQ(b[0], 0x60);

    link_->close();
    ASSERT_TRUE(received(b));
    EXPECT_EQ(b[0], 0x60);
    // Closing an open link also removes the station's socket file, and serviceOnce() then handles
    // nothing.
    EXPECT_FALSE(fs::exists(stationPath()));
    EXPECT_FALSE(link_->isOpen());
    EXPECT_EQ(link_->serviceOnce(), 0);

    handler_.close();
    uint64_t slept = clock_.totalSlept();
    HandlerLink alone(trace_, clock_, presence_, dir_);
    alone.close();
    EXPECT_EQ(clock_.totalSlept() - slept, 200u);  // three looks, 100 ms apart
}

}  // namespace
}  // namespace nalor
