// The simulated bridges, driven with literal CDBs.
#include <cerrno>
#include <cstring>

#include "SimHost.h"

namespace nalor::sim::test {
namespace {

using Cdb16 = std::array<uint8_t, 16>;

// SimHost with raw-CDB helpers for the bridge vendor commands. The response of each call is left
// in last.
struct BridgeHost : SimHost {
    using SimHost::SimHost;

    int send(const std::array<uint8_t, 16>& cdb, uint8_t cdbLength, uint8_t* data, uint32_t length,
             DataDirection dir) {
        ScsiRequest req;
        req.cdb = cdb;
        req.cdbLength = cdbLength;
        req.direction = dir;
        req.data = data;
        req.length = length;
        // Cleared before each call so that status and sense from an earlier command cannot be read
        // as this one's.
        last = ScsiResponse{};
        return backend.passThrough(handle, req, last);
    }
    int gl(uint8_t op, uint8_t page, Sector& data, DataDirection dir) {
        // 10-byte CDB: four 0xEE bytes, op at byte 4, page at byte 7, and byte 8 set to 1 only for
        // op 0xEF. It always moves one 512-byte page.
        return send({0xEE, 0xEE, 0xEE, 0xEE, op, 0, 0, page, uint8_t(op == 0xEF ? 1 : 0), 0}, 10, data.data(), 512, dir);
    }
    int glResetPage(uint8_t first) {
        Sector s{};
        s[0] = first;
        // The cases below show that a 0x00 write to this page arms it and a following 0x30 write
        // resets the bridge.
        return gl(0xEF, 0x2B, s, DataDirection::Out);
    }
    int reg(uint8_t op, uint32_t address, uint32_t& value, const char* signature = "IDGE") {
        // 16-byte CDB: op, 0x01, the address big-endian in bytes 2-5, 0x04 in byte 8 and the
        // 4-byte signature in bytes 9-12. The value travels little-endian, so 0x00ABCDEF is sent
        // as EF CD AB 00.
        Cdb16 cdb{op, 0x01, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address),
                  0x00, 0x00, 0x04};
        std::memcpy(&cdb[9], signature, 4);
        uint8_t data[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        int rc = send(cdb, 16, data, 4, op == 0xE3 ? DataDirection::In : DataDirection::Out);
        // Only a read (0xE3) with both transport and SCSI status good updates value; otherwise the
        // caller's value stays as it was.
        if (op == 0xE3 && rc == 0 && last.scsiStatus == 0) value = Le32(data);
        return rc;
    }
    uint32_t readRegister(uint32_t address) {
        uint32_t v = 0;
        EXPECT_EQ(reg(0xE3, address, v), 0);
        EXPECT_EQ(last.scsiStatus, 0);
        return v;
    }
    void writeRegister(uint32_t address, uint32_t value) {
        EXPECT_EQ(reg(0xE4, address, value), 0);
        EXPECT_EQ(last.scsiStatus, 0);
    }
};

// CHECK CONDITION (status 0x02) with sense key ILLEGAL REQUEST (0x05 in the low nibble of sense
// byte 2).
bool IllegalRequest(const ScsiResponse& r) { return r.scsiStatus == 0x02 && (r.sense[2] & 0x0F) == 0x05; }

TEST(SimBridge, ProfileKeys) {
    EXPECT_EQ(Profile("rom-a").bridge, SimBridgeKind::None);
    // When reset-ready is not given it defaults to two ready checks.
    EXPECT_EQ(Profile("rom-a").resetReadyChecks, 2u);
    const SimProfile p = Profile("rom-b,bridge=gl3310,reset-ready=7");
    EXPECT_EQ(p.bridge, SimBridgeKind::Gl3310);
    EXPECT_EQ(p.resetReadyChecks, 7u);
    EXPECT_EQ(Profile("rom-a,bridge=generic").bridge, SimBridgeKind::Generic);
    SimProfile out;
    std::string error;
    EXPECT_FALSE(ParseSimProfile("rom-a,bridge=jm583", out, error));
    EXPECT_NE(error.find("bridge must be none, gl3310 or generic"), std::string::npos) << error;
    // A negative reset-ready count is refused as well.
    EXPECT_FALSE(ParseSimProfile("rom-a,reset-ready=-1", out, error));
}

TEST(SimBridge, Gl3310IdentityAndReset) {
    BridgeHost host(Profile("rom-a,bridge=gl3310,reset-ready=3"));
    Sector page{};
    ASSERT_EQ(host.gl(0x01, 0, page, DataDirection::In), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page.data()), 6), "GL3310");
    page[0] = 0;
    // A page 0x2C write is accepted with good status.
    ASSERT_EQ(host.gl(0xEF, 0x2C, page, DataDirection::Out), 0);
    EXPECT_EQ(host.last.scsiStatus, 0);

    // Unlocking and poking controller memory first makes it visible later that the reset wiped
    // both.
    host.unlock();
    ASSERT_TRUE(host.drive().poke32(0x80000000, 0xCAFE));
    // A 0x30 write that no 0x00 write came before does nothing.
    ASSERT_EQ(host.glResetPage(0x30), 0);  // not armed by a 0x00 write first
    EXPECT_EQ(host.drive().bridgeResets(), 0u);
    ASSERT_EQ(host.glResetPage(0x00), 0);
    ASSERT_EQ(host.glResetPage(0x30), 0);
    EXPECT_EQ(host.drive().bridgeResets(), 1u);

    // Away: I/O fails, the first three ready checks fail, then the drive is back, unlocked no more
    // and with its controller memory gone.
    Sector s{};
    // With reset-ready=3, I/O fails with ENODEV and exactly three ready checks fail before the
    // fourth brings the drive back.
    EXPECT_EQ(host.read(0, s.data(), 512), ENODEV);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host.backend.testUnitReady(host.handle, 1), ENODEV);
    EXPECT_EQ(host.backend.testUnitReady(host.handle, 1), 0);
    EXPECT_FALSE(host.drive().away());
    EXPECT_EQ(host.read(0, s.data(), 512), 0);
    EXPECT_FALSE(host.drive().vendorUnlocked());
    EXPECT_EQ(host.drive().peek32(0x80000000), 0u);
    // The version command still answers after the reset, although the drive is no longer unlocked.
    EXPECT_EQ(host.version(0), 0x161E0D3Cu);
}

TEST(SimBridge, OtherBridgesRefuseTheGl3310Commands) {
    for (const char* profile : {"rom-a", "rom-a,bridge=generic"}) {
        SCOPED_TRACE(profile);
        BridgeHost host(Profile(profile));
        Sector page{};
        ASSERT_EQ(host.gl(0x01, 0, page, DataDirection::In), 0);
        EXPECT_TRUE(IllegalRequest(host.last));
        // The refused identity read leaves the page all zero.
        EXPECT_EQ(page, Sector{});
        ASSERT_EQ(host.glResetPage(0x00), 0);
        ASSERT_EQ(host.glResetPage(0x30), 0);
        // The same page writes that reset a GL3310 reset nothing here.
        EXPECT_EQ(host.drive().bridgeResets(), 0u);
    }
}

TEST(SimBridge, GenericProbeAndRegisters) {
    BridgeHost host(Profile("rom-a,bridge=generic"));
    // 16-byte probe: 0xEF, 0x46, a fixed ASCII text and 0x01. Changing one byte of the text makes
    // the bridge refuse it.
    Cdb16 probe{0xEF, 0x46, 'N', 'A', 'L', 'O', 'R', 'B', 'R', 'I', 'D', 'G', 'E', 0x01};
    ASSERT_EQ(host.send(probe, 16, nullptr, 0, DataDirection::None), 0);
    EXPECT_EQ(host.last.scsiStatus, 0);
    probe[2] = 'M';
    ASSERT_EQ(host.send(probe, 16, nullptr, 0, DataDirection::None), 0);
    EXPECT_TRUE(IllegalRequest(host.last));

    // Register 0xFC0094 keeps a written value. 0xFC0098 is not a register, and a wrong signature
    // is refused even for a valid address.
    host.writeRegister(0xFC0094, 0x00ABCDEF);
    EXPECT_EQ(host.readRegister(0xFC0094), 0x00ABCDEFu);
    uint32_t v = 0;
    ASSERT_EQ(host.reg(0xE3, 0xFC0098, v), 0);  // no such register
    EXPECT_TRUE(IllegalRequest(host.last));
    ASSERT_EQ(host.reg(0xE3, 0xFC0094, v, "IDGF"), 0);  // wrong signature
    EXPECT_TRUE(IllegalRequest(host.last));
    // A plain bridge hands the same CDBs to the drive, which does not know them.
    BridgeHost plain(Profile("rom-a"));
    ASSERT_EQ(plain.reg(0xE3, 0xFC0094, v), 0);
    EXPECT_TRUE(IllegalRequest(plain.last));
}

TEST(SimBridge, GenericPowerCyclesOnARisingDrivenLine) {
    BridgeHost host(Profile("rom-b,bridge=generic,reset-ready=0"));
    // Pin still in its default function: the line does not reach the drive's power switch.
    host.writeRegister(0xFC0094, 0x100);
    host.writeRegister(0xFC0094, 0x900);
    EXPECT_EQ(host.drive().bridgeResets(), 0u);

    // Read-modify-write that clears only bits 0x900 of 0xFC0090 and keeps the rest of the
    // register.
    host.writeRegister(0xFC0090, host.readRegister(0xFC0090) & ~0x900u);
    host.writeRegister(0xFC0094, 0x800);  // level high without enable: nothing
    host.writeRegister(0xFC0094, 0x900);  // enabling an already high line: nothing
    EXPECT_EQ(host.drive().bridgeResets(), 0u);
    // Going from enabled-low (0x100) to enabled-high (0x900) is the only edge in this sequence
    // that counts as a reset.
    host.writeRegister(0xFC0094, 0x100);
    host.writeRegister(0xFC0094, 0x900);
    EXPECT_EQ(host.drive().bridgeResets(), 1u);
    // The drive is away as soon as the reset happens, before any ready check.
    EXPECT_TRUE(host.drive().away());
    EXPECT_EQ(host.backend.testUnitReady(host.handle, 1), 0);  // reset-ready=0: back at the first check
    EXPECT_FALSE(host.drive().away());
}

}  // namespace
}  // namespace nalor::sim::test
