/*
 * Checks small platform helpers: byte-order reads and writes, word reversal, a fake clock that
 * advances on sleeps, trace capture, the initial port slots with error-location decoding, and the
 * errno results of the Linux SCSI backend on bad input.
 */
#include <gtest/gtest.h>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/LinuxScsiBackend.h"
#include "platform/Trace.h"
#include "llf/PortSlot.h"

namespace nalor {
namespace {

TEST(Bytes, ReverseWordsIsItsOwnInverseAndLeavesTailAlone) {
    uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    // The first four bytes form one word and are reversed to 4 3 2 1; the last two bytes are less
    // than a word and stay put, and a second call restores the input.
    ReverseWords(data, sizeof data);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 6), (std::vector<uint8_t>{4, 3, 2, 1, 5, 6}));
    ReverseWords(data, sizeof data);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(Bytes, EndianHelpers) {
    uint8_t b[4];
    // Big-endian puts 0x00001B48 as 00 00 1B 48; read back little-endian those bytes give
    // 0x481B0000, and 0x1234 put little-endian as 34 12 reads big-endian as 0x3412.
    PutBe32(b, 0x00001B48);
    EXPECT_EQ(b[2], 0x1B);
    EXPECT_EQ(b[3], 0x48);
    EXPECT_EQ(GetLe32(b), 0x481B0000u);
    PutLe16(b, 0x1234);
    EXPECT_EQ(GetBe16(b), 0x3412);
}

TEST(FakeClock, SleepsAdvanceTimeWithoutWaiting) {
    FakeClock clock(5000);
    // Each sleepMs adds its time to the tick without blocking, so 5000 + 10 × 1000 = 15000, and
    // each call is counted.
    for (int i = 0; i < 10; ++i) clock.sleepMs(1000);
    EXPECT_EQ(clock.tickMs(), 15000u);
    EXPECT_EQ(clock.sleepCount(), 10u);
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is the 31st of the last month at
    // 23:59:55.
    t.tm_year = 126; t.tm_mon = 11; t.tm_mday = 31; t.tm_hour = 23; t.tm_min = 59; t.tm_sec = 55;
    clock.setLocalTime(t);
    std::tm later = clock.localTime();  // 10 s after the clock's start
    // The 10 s slept carry second 55 past 60, so minute, hour, day, month and year all roll over
    // to second 5 of January.
    EXPECT_EQ(later.tm_year, 127);
    EXPECT_EQ(later.tm_mon, 0);
    EXPECT_EQ(later.tm_sec, 5);
}

TEST(Trace, CaptureKeepsTextFileAndLineAndNullSkipsFormatting) {
    CaptureTrace capture;
    NALOR_TRACE(capture, "\nExecute %s OK!!\n", "VCMD");
    auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "\nExecute VCMD OK!!\n");
    // The recorded file must match this path exactly, while the line only has to be positive.
    EXPECT_STREQ(records[0].file, "tests/platform/PlatformTest.cpp");
    EXPECT_GT(records[0].line, 0);
    std::string big(2000, 'x');
    // A 2000-character argument comes through whole, so formatting is not cut at some smaller
    // size.
    NALOR_TRACE(capture, "%s", big.c_str());
    EXPECT_EQ(capture.records().back().text.size(), 2000u);
    NullTrace off;
    EXPECT_FALSE(off.enabled());
}

TEST(PortSlot, InitialSlotsAndErrorLocation) {
    auto slots = MakeInitialSlots();
    for (const auto& s : slots) {
        // Every initial slot starts with no device handle, the same tool version and no error
        // code.
        EXPECT_EQ(s.deviceHandle, kInvalidHandle);
        EXPECT_EQ(s.toolVersion, 4628);
        EXPECT_EQ(s.errorCode, 0);
    }
    // The test expects this word to give a defect count of 5 and be, channel and ce of 2, 1 and 1,
    // while an all-ones word counts as carrying no location.
    auto loc = DecodeErrorLocation(0x00050302);
    EXPECT_EQ(loc.be, 2);
    EXPECT_EQ(loc.channel, 1);
    EXPECT_EQ(loc.ce, 1);
    EXPECT_EQ(loc.defectCount, 5);
    EXPECT_FALSE(HasErrorLocation(0xFFFFFFFFu));
}

TEST(LinuxScsiBackend, MissingNodeAndBadHandleGiveErrno) {
    LinuxScsiBackend backend;
    // Failures come back as plain errno values: a missing node gives ENOENT with an invalid
    // handle, and calls on kInvalidHandle give EBADF.
    auto opened = backend.open("/nonexistent/sg99");
    EXPECT_EQ(opened.handle, kInvalidHandle);
    EXPECT_EQ(opened.osError, ENOENT);
    EXPECT_EQ(backend.close(kInvalidHandle), EBADF);
    EXPECT_EQ(backend.errorText(ENOENT), "No such file or directory");
    ScsiRequest request;
    ScsiResponse response;
    EXPECT_EQ(backend.passThrough(kInvalidHandle, request, response), EBADF);
}

}  // namespace
}  // namespace nalor
