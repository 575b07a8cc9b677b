#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "IdentificationSimRig.h"
#include "transport/FirmwareMemory.h"
#include "transport/Identification.h"
#include "transport/VendorMode.h"

namespace nalor {
namespace {

using test::SimPort;

constexpr uint32_t kFw1 = 0x0EE7C2B0;
constexpr uint32_t kRamA = 0x171E1101;
constexpr uint32_t kRamB = 0x261A1203;

TEST(Identification, RomAIsReadInThePlainFramingOnly) {
    ControllerState station;
    SimPort port("rom-a", station);
    ASSERT_TRUE(IdentifyController(port.transport, port.slot));
    EXPECT_EQ(port.slot.romVersion, kRomA);
    EXPECT_EQ(port.slot.fwInfo1, kFw1);
    EXPECT_EQ(port.slot.fwInfo2, kRamA);
    EXPECT_EQ(station.identifiedRom(), kRomA);
    EXPECT_EQ(station.mailbox().index, 0x33u);
    EXPECT_EQ(station.mailbox().secondTimeOffset, 0x252u);
    // No knock sequence and no scrambled sector written over the drive's block 0x1B48.
    EXPECT_EQ(port.drive->counters().keysIssued, 0u);
    std::array<uint8_t, 512> sector{};
    port.drive->readSector(0x1B48, sector.data());
    EXPECT_EQ(sector, (std::array<uint8_t, 512>{}));
}

TEST(Identification, RomBIsRecognisedWhateverItsPlainReadGives) {
    for (const char* profile : {"rom-b", "rom-b,plain-mode0=garbage", "rom-b,plain-mode0=fail"}) {
        SCOPED_TRACE(profile);
        ControllerState station;
        SimPort port(profile, station);
        ASSERT_TRUE(IdentifyController(port.transport, port.slot));
        EXPECT_EQ(port.slot.romVersion, kRomB);
        EXPECT_EQ(port.slot.fwInfo1, kFw1);
        EXPECT_EQ(port.slot.fwInfo2, kRamB);
        EXPECT_EQ(station.identifiedRom(), kRomB);
        EXPECT_EQ(station.mailbox().index, 0x38u);
        EXPECT_EQ(station.mailbox().secondTimeOffset, 0x256u);
    }
}

TEST(Identification, UnknownRomIsNotRecognisedAndLeavesTheStationUnidentified) {
    for (const char* profile : {"rom-a,rom=0x231E1045", "rom-b,rom=0x12345678"}) {
        SCOPED_TRACE(profile);
        ControllerState station;
        SimPort port(profile, station);
        EXPECT_FALSE(IdentifyController(port.transport, port.slot));
        EXPECT_EQ(station.identifiedRom(), kRomUnidentified);
    }
}

TEST(Identification, ReadControllerInfoStopsAtTheFirstFailure) {
    ControllerState station;
    // Transfers 1 and 2 are the mode 0 read; the 3rd is mode 1's command sector.
    SimPort port("rom-a,fail-transfer=3", station);
    port.slot.fwInfo1 = 0xAAAA;
    port.slot.fwInfo2 = 0xBBBB;
    EXPECT_EQ(ReadControllerInfo(port.transport, port.slot), 0);
    EXPECT_EQ(port.slot.romVersion, kRomA);
    EXPECT_EQ(port.slot.fwInfo1, 0u);  // a failed read yields 0
    EXPECT_EQ(port.slot.fwInfo2, 0xBBBBu);
    EXPECT_EQ(port.drive->counters().transfers, 3u);
    EXPECT_EQ(ReadControllerInfo(port.transport, port.slot), 1);
    EXPECT_EQ(port.slot.fwInfo2, kRamA);
}

struct BridgeCase {
    const char* profile;
    uint32_t resets;
    uint32_t sleptMs;  // on the fake clock
};

TEST(IdentifyThroughBridge, UnknownRomFailsThreeTimesWithAResetAfterEach) {
    // A GL3310 reset sleeps 2 x 100 ms, an indicator power cycle 500 + 500 ms; the drive then
    // fails two ready checks (1000 ms each) before it is back.
    const BridgeCase cases[] = {
        {"rom-a,rom=0x12345678,bridge=gl3310", 3, 3 * (200 + 2000)},
        {"rom-b,rom=0x12345678,bridge=gl3310", 3, 3 * (200 + 2000)},
        {"rom-a,rom=0x12345678,bridge=generic", 3, 3 * (1000 + 2000)},
        {"rom-b,rom=0x12345678,bridge=generic", 3, 3 * (1000 + 2000)},
        {"rom-b,rom=0x12345678", 0, 0},  // a plain bridge refuses both kinds of reset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        ControllerState station;
        SimPort port(c.profile, station);
        EXPECT_FALSE(IdentifyThroughBridge(port.transport, port.slot, true));
        EXPECT_EQ(port.slot.errorCode, 0);  // the run records kErrNotSupported itself
        EXPECT_EQ(port.drive->bridgeResets(), c.resets);
        EXPECT_EQ(port.clock.totalSlept(), c.sleptMs);
        EXPECT_NE(port.slot.deviceHandle, kInvalidHandle);
        EXPECT_FALSE(port.drive->away());
        EXPECT_EQ(station.identifiedRom(), kRomUnidentified);
    }
}

TEST(IdentifyThroughBridge, RecognisedOnTheAttemptAfterAReset) {
    // The failed transfer is the data phase of the first ROM-5 version read: transfers before it
    // are the GL3310 probe and page write (gl3310 only), the plain command and data, five knock
    // reads and the scrambled command sector.
    for (const char* profile : {"rom-b,plain-mode0=fail,bridge=gl3310,fail-transfer=11",
                                "rom-b,plain-mode0=fail,bridge=generic,fail-transfer=10"}) {
        SCOPED_TRACE(profile);
        ControllerState station;
        SimPort port(profile, station);
        EXPECT_TRUE(IdentifyThroughBridge(port.transport, port.slot, false));
        EXPECT_EQ(port.slot.errorCode, 0);
        EXPECT_EQ(port.slot.romVersion, kRomB);
        EXPECT_EQ(port.drive->bridgeResets(), 1u);
        EXPECT_EQ(station.identifiedRom(), kRomB);
    }
}

TEST(IdentifyThroughBridge, ADriveThatNeverComesBackStillEndsInErrorOne) {
    ControllerState station;
    SimPort port("rom-a,rom=0x12345678,bridge=gl3310,reset-ready=50", station);
    EXPECT_FALSE(IdentifyThroughBridge(port.transport, port.slot, false));
    EXPECT_EQ(port.slot.errorCode, 0);  // the run records kErrNotSupported itself
    EXPECT_EQ(port.drive->bridgeResets(), 3u);
    EXPECT_TRUE(port.drive->away());
}

TEST(IdentifyThroughBridge, Gl3310ProbeAndResetCommands) {
    ControllerState station;
    SimPort port("rom-a,rom=0x12345678,bridge=gl3310,reset-ready=0", station);
    ASSERT_FALSE(IdentifyThroughBridge(port.transport, port.slot, false));
    const auto counters = port.drive->counters();
    // One probe, one page write-back, two reset writes per attempt.
    EXPECT_EQ(counters.perCdbOpcode[0xEE], 1u + 1u + 3u * 2u);
    // Each reset also closes the handle and reopens it; the drive is ready at once.
    EXPECT_EQ(counters.opens, 1u + 3u);
    EXPECT_EQ(counters.readyChecks, 3u);
}

TEST(StationRom, FirstRomBMakesLaterUnlocksNoOpsOnEveryPort) {
    ControllerState station;
    SimPort first("rom-b", station);
    ASSERT_TRUE(IdentifyThroughBridge(first.transport, first.slot, false));

    SimPort second("rom-b,seed=9", station);
    ASSERT_EQ(WriteFwDword(second.transport, second.slot, 0x80001000, 0x1234), 0);
    EXPECT_EQ(second.drive->peek32(0x80001000), 0x1234u);
    EXPECT_FALSE(second.trace.contains("VCMD (Unlock"));
    EXPECT_EQ(second.drive->counters().ignoredSectors, 0u);

    // A ROM A drive later on changes neither the station's ROM nor its mailbox.
    SimPort third("rom-a", station);
    const uint64_t before = third.drive->counters().transfers;
    EXPECT_EQ(VcmdUnlock(third.transport, third.slot.deviceHandle), 0);
    EXPECT_EQ(VcmdLock(third.transport, third.slot.deviceHandle), 0);
    EXPECT_EQ(third.drive->counters().transfers, before);
    EXPECT_TRUE(IdentifyController(third.transport, third.slot));
    EXPECT_EQ(station.identifiedRom(), kRomB);
    EXPECT_EQ(station.mailbox().index, 0x38u);
}

TEST(StationRom, ConcurrentIdentificationsKeepTheMailboxOfTheRecordedRom) {
    for (int round = 0; round < 20; ++round) {
        ControllerState station;
        SimPort a("rom-a", station);
        SimPort b("rom-b,plain-mode0=garbage", station);
        std::thread ta([&] { IdentifyController(a.transport, a.slot); });
        std::thread tb([&] { IdentifyController(b.transport, b.slot); });
        ta.join();
        tb.join();
        const uint32_t rom = station.identifiedRom();
        ASSERT_TRUE(rom == kRomA || rom == kRomB);
        EXPECT_EQ(station.mailbox().index, rom == kRomA ? 0x33u : 0x38u) << "round " << round;
    }
}

}  // namespace
}  // namespace nalor
