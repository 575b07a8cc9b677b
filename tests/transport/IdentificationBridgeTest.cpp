// The bridge commands: GL3310 probe and reset, and the indicator set-up, control and pulse,
// against simulated bridges and against scripted ones that refuse or fail.
#include <gtest/gtest.h>

#include <string>

#include "FakeScsi.h"
#include "IdentificationSimRig.h"
#include "transport/Gl3310Bridge.h"
#include "transport/Identification.h"
#include "transport/BridgeIndicator.h"

namespace nalor {
namespace {

using test::Bytes;
using test::Hex;
using test::SimPort;

// Register addresses the indicator code uses: setup clears bits 0x900 in kFunction and sets them
// in kLine.
constexpr uint32_t kFunction = 0xFC0090;
constexpr uint32_t kLine = 0xFC0094;

// Copying the block into Bytes lets it compare against Hex text with readable failure output.
Bytes CdbBytes(const BridgeCdb& cdb) { return Bytes(cdb.begin(), cdb.end()); }

// The 0xDEADBEEF seed exposes a read that succeeds without writing value, and a failed read also
// fails the calling test.
uint32_t Register(SimPort& port, uint32_t address) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(BridgeReadRegister(port.transport, port.slot.deviceHandle, address, value), 0);
    return value;
}

TEST(BridgeIndicator, CommandBlocks) {
    EXPECT_EQ(CdbBytes(BuildBridgeProbeCdb()), Hex("EF 46 4E 41 4C 4F 52 42 52 49 44 47 45 01 00 00"));
    // The opcode sits in byte 0 and the 32-bit address big-endian in bytes 2..5, as both addresses
    // show. The other bytes stay the same for both calls.
    EXPECT_EQ(CdbBytes(BuildBridgeRegisterCdb(0xE3, 0xFC0094)), Hex("E3 01 00 FC 00 94 00 00 04 49 44 47 45 00 00 00"));
    EXPECT_EQ(CdbBytes(BuildBridgeRegisterCdb(0xE4, 0x12345678)), Hex("E4 01 12 34 56 78 00 00 04 49 44 47 45 00 00 00"));

    test::Rig<test::ScriptedScsi> rig;
    // Control is a read-modify-write of the line register: one 4-byte In, then one 4-byte Out.
    ASSERT_EQ(IndicatorControl(rig.transport, rig.slot.deviceHandle, 1, 1), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 2u);
    for (const auto& t : rig.scsi.transfers) {
        EXPECT_EQ(t.cdbLength, 16);
        EXPECT_EQ(t.timeoutSeconds, 5u);
        EXPECT_EQ(t.length, 4u);
    }
    // No reply is queued, so the read returns zeros and the written word holds only the two
    // control bits.
    EXPECT_EQ(rig.scsi.transfers[0].direction, DataDirection::In);
    EXPECT_EQ(rig.scsi.transfers[1].direction, DataDirection::Out);
    EXPECT_EQ(rig.scsi.transfers[1].out, Hex("00 09 00 00"));  // bits 8 and 11, least significant byte first
}

TEST(BridgeIndicator, SetupPutsThePinUnderRegisterControl) {
    ControllerState station;
    SimPort port("rom-a,bridge=generic", station);
    const uint32_t function = Register(port, kFunction);
    // The simulated function register starts with part of 0x900 set, so setup has something to
    // clear.
    ASSERT_NE(function & 0x900u, 0u);
    EXPECT_EQ(IndicatorSetup(port.transport, port.slot.deviceHandle), 0);
    EXPECT_EQ(Register(port, kFunction), function & ~0x900u);
    EXPECT_EQ(Register(port, kLine) & 0x900u, 0x900u);
    // Setup must not reset the bridge.
    EXPECT_EQ(port.drive->bridgeResets(), 0u);
}

TEST(BridgeIndicator, ControlSetsEnableAndLevel) {
    struct Case {
        int on, enable;
        uint32_t bits;
    };
    // on sets bit 11 (0x800) and enable sets bit 8 (0x100). The (2,2) case expects 0x800 alone, so
    // 2 counts as on but not as enable.
    const Case cases[] = {{1, 1, 0x900}, {0, 1, 0x100}, {1, 0, 0x800}, {0, 0, 0x000}, {2, 2, 0x800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.on) + "," + std::to_string(c.enable));
        ControllerState station;
        SimPort port("rom-a,bridge=generic", station);
        // The preset bits outside 0x900 must survive control unchanged.
        ASSERT_EQ(BridgeWriteRegister(port.transport, port.slot.deviceHandle, kLine, 0xF0000004), 0);
        EXPECT_EQ(IndicatorControl(port.transport, port.slot.deviceHandle, c.on, c.enable), 0);
        EXPECT_EQ(Register(port, kLine), 0xF0000004 | c.bits);
    }
}

TEST(BridgeIndicator, PulseOnePowerCyclesTheDrive) {
    ControllerState station;
    SimPort port("rom-a,bridge=generic", station);
    ASSERT_EQ(IndicatorSetup(port.transport, port.slot.deviceHandle), 0);
    ASSERT_TRUE(port.drive->poke32(0x80000000, 0x12345678));

    // Pulse 0 only drops both bits, with no sleep and no bridge reset.
    EXPECT_EQ(IndicatorPulse(port.transport, port.slot.deviceHandle, 0), 0);
    EXPECT_EQ(port.clock.totalSlept(), 0u);
    EXPECT_EQ(Register(port, kLine) & 0x900u, 0u);
    EXPECT_EQ(port.drive->bridgeResets(), 0u);

    // Pulse 1 raises both bits again, sleeps 500 in total and resets the bridge once. The reset
    // clears the simulated drive memory, so the poked word reads 0.
    EXPECT_EQ(IndicatorPulse(port.transport, port.slot.deviceHandle, 1), 0);
    EXPECT_EQ(port.clock.totalSlept(), 500u);
    EXPECT_EQ(Register(port, kLine) & 0x900u, 0x900u);
    EXPECT_EQ(port.drive->bridgeResets(), 1u);
    EXPECT_EQ(port.drive->peek32(0x80000000), 0u);
}

TEST(BridgeIndicator, BridgesWithoutTheCommandsRefuseThem) {
    for (const char* profile : {"rom-a", "rom-b,bridge=gl3310"}) {
        SCOPED_TRACE(profile);
        ControllerState station;
        SimPort port(profile, station);
        const DeviceHandle h = port.slot.deviceHandle;
        // Both profiles answer the 0xEF probe with status 0x02 and sense key 5. That refusal gives
        // setup 1, control and pulse 2, and kBridgeRefused from register reads, which leave value
        // untouched and trace no OS error.
        EXPECT_EQ(IndicatorSetup(port.transport, h), 1);
        EXPECT_EQ(IndicatorControl(port.transport, h, 1, 1), 2);
        EXPECT_EQ(IndicatorPulse(port.transport, h, 1), 2);
        uint32_t value = 7;
        EXPECT_EQ(BridgeReadRegister(port.transport, h, kLine, value), kBridgeRefused);
        EXPECT_EQ(value, 7u);
        EXPECT_TRUE(port.trace.contains("[Bridge] CDB 0xEF: status 0x02, sense key 0x5"));
        EXPECT_FALSE(port.trace.contains("[OS Error Code]"));
    }
}

TEST(BridgeIndicator, FailuresByStep) {
    struct Case {
        const char* name;
        uint8_t failingOpcode;  // CDB byte 0; 0 = every request
        int setup, control, pulse;
    };
    // Setup reports 1, 2 or 3 when everything fails, when reads fail or when writes fail. Control
    // and pulse give 2 in the first two cases and 3 when writes fail.
    const Case cases[] = {
        {"OS error on everything", 0, 1, 2, 2},
        {"register reads fail", 0xE3, 2, 2, 2},
        {"register writes fail", 0xE4, 3, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Rig<test::ScriptedScsi> rig;
        rig.scsi.failCode = 19;
        // The lambda keys on CDB byte 0, so a failingOpcode of 0 fails every request.
        rig.scsi.failWhen = [&](const test::RecordedTransfer& t) {
            return c.failingOpcode == 0 || t.cdb[0] == c.failingOpcode;
        };
        const DeviceHandle h = rig.slot.deviceHandle;
        EXPECT_EQ(IndicatorSetup(rig.transport, h), c.setup);
        EXPECT_EQ(IndicatorControl(rig.transport, h, 1, 1), c.control);
        EXPECT_EQ(IndicatorPulse(rig.transport, h, 1), c.pulse);
        EXPECT_TRUE(rig.trace.contains("\n[OS Error Code]: 19"));
        // No case sleeps, so pulse stops at the failure before any wait.
        EXPECT_EQ(rig.clock.totalSlept(), 0u);
    }
}

TEST(Gl3310, ProbeWritesThePageBackWithItsFirstByteCleared) {
    test::Rig<test::ScriptedScsi> rig;
    Bytes page(512, 0);
    const std::string name = "GL3310 v1";
    std::copy(name.begin(), name.end(), page.begin());
    rig.scsi.cannedReads.push_back(page);
    // The probe reads a 512-byte page, and if the name matches it writes the same page back with a
    // different vendor block.
    ASSERT_TRUE(Gl3310Probe(rig.transport, rig.slot.deviceHandle));
    ASSERT_EQ(rig.scsi.transfers.size(), 2u);
    EXPECT_EQ(rig.scsi.transfers[0].cdb10(), Hex("EE EE EE EE 01 00 00 00 00 00"));
    EXPECT_EQ(rig.scsi.transfers[0].length, 512u);
    EXPECT_EQ(rig.scsi.transfers[1].cdb10(), Hex("EE EE EE EE EF 00 00 2C 01 00"));
    // The write-back must equal the read page with only byte 0 cleared.
    page[0] = 0;
    EXPECT_EQ(rig.scsi.transfers[1].out, page);
}

TEST(Gl3310, OtherRepliesAreNotAGl3310) {
    struct Case {
        const char* name;
        std::string reply;
        uint8_t status;
        int failCode;
    };
    // A different name, a CHECK CONDITION status or an OS error on the read all end the probe
    // after that one transfer, with no write-back.
    const Case cases[] = {
        {"another name", "GL3311", kScsiStatusGood, 0},
        {"refused", "GL3310", kScsiStatusCheckCondition, 0},
        {"OS error", "GL3310", kScsiStatusGood, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Rig<test::ScriptedScsi> rig;
        // The reply is shorter than 512 bytes, and the fake zero-fills the rest of the page.
        rig.scsi.cannedReads.push_back(Bytes(c.reply.begin(), c.reply.end()));
        rig.scsi.replyStatus = c.status;
        // failNth 1 fails the read itself.
        rig.scsi.failNth = c.failCode != 0 ? 1 : 0;
        rig.scsi.failCode = c.failCode;
        EXPECT_FALSE(Gl3310Probe(rig.transport, rig.slot.deviceHandle));
        EXPECT_EQ(rig.scsi.transfers.size(), 1u);
    }
}

TEST(Gl3310, ResetWritesTwiceThenTheCommandBlockAndReconnects) {
    test::Rig<test::ScriptedScsi> rig;
    // The reset reopens this path, so it must be set beforehand.
    std::strcpy(rig.slot.devicePath, "/dev/sg7");
    const DeviceHandle before = rig.slot.deviceHandle;
    EXPECT_EQ(Gl3310Reset(rig.transport, rig.slot), 0);
    const auto& t = rig.scsi.transfers;
    ASSERT_EQ(t.size(), 3u);
    Bytes zeros(512, 0), reset(512, 0);
    // The second write and the final command block both carry 0x30 in byte 0 with zeros after it.
    reset[0] = 0x30;
    EXPECT_EQ(t[0].cdb10(), Hex("EE EE EE EE EF 00 00 2B 01 00"));
    EXPECT_EQ(t[0].out, zeros);
    EXPECT_EQ(t[1].cdb10(), Hex("EE EE EE EE EF 00 00 2B 01 00"));
    EXPECT_EQ(t[1].out, reset);
    // The last transfer is a WRITE(10) whose LBA field holds the same fixed value MemoryDrive
    // requires.
    EXPECT_EQ(t[2].cdb10(), Hex("2A 00 00 00 1B 48 00 00 01 00"));
    EXPECT_EQ(t[2].out, reset);
    EXPECT_EQ(rig.scsi.closedHandles, std::vector<DeviceHandle>{before});
    EXPECT_EQ(rig.scsi.openedPaths, std::vector<std::string>{"/dev/sg7"});
    // The new handle comes from ScriptedScsi's counter, which starts at 7, not from the old
    // handle.
    EXPECT_NE(rig.slot.deviceHandle, kInvalidHandle);
    EXPECT_EQ(rig.clock.totalSlept(), 200u);
}

TEST(IdentifyThroughBridge, AFailedPulseSkipsThePowerCycle) {
    test::Rig<test::ScriptedScsi> rig;
    int writes = 0;
    // The first two register writes pass and every later one fails.
    rig.scsi.failWhen = [&](const test::RecordedTransfer& t) { return t.cdb[0] == 0xE4 && ++writes > 2; };
    EXPECT_FALSE(IdentifyThroughBridge(rig.transport, rig.slot, false));
    EXPECT_EQ(rig.slot.errorCode, 0);  // the run records kErrNotSupported itself
    // Nothing is closed or reopened, and no sleep happens, so the power cycle is skipped entirely.
    EXPECT_TRUE(rig.scsi.closedHandles.empty());
    EXPECT_EQ(rig.clock.totalSlept(), 0u);
}

}  // namespace
}  // namespace nalor
