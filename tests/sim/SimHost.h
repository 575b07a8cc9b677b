/*
 * Host-side helpers for the simulator cases. Command sectors, scrambling and READ(10)/WRITE(10)
 * CDBs are all built from literal bytes. SimHost plugs one drive into a backend and opens it in
 * its constructor; every call then goes through backend.passThrough and leaves its response in
 * last. A vendor command is a command sector written to kCmdLba, followed by either a data-phase
 * write or a reply read from the same LBA. ROM B commands must each be preceded by five knock
 * reads, whose last reply supplies the scramble key.
 */
#pragma once
// The host side of the tests: CDBs and command sectors built here from literal bytes, so the
// simulator is checked against the protocol and not against the station's own builders.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimScsiBackend.h"

namespace nalor::sim::test {

using Sector = std::array<uint8_t, 512>;

// Every vendor command sector, data phase and reply goes through this one LBA.
inline constexpr uint32_t kCmdLba = 0x1B48;
// The three codes unlock() sends, in this order.
inline constexpr uint32_t kUnlock1 = 0x00A3C517, kUnlock2 = 0x004E92D8, kUnlock3 = 0x00B17F0C;

// Byte layout: 16 signature bytes, the address little-endian in bytes 16-19, the count
// little-endian in bytes 22-23, paramA in byte 24 and the opcode in byte 25. Bytes 20-21 and
// everything after byte 25 stay zero.
inline Sector CommandSector(uint8_t opcode, uint32_t address, uint16_t count, uint8_t paramA) {
    Sector s{};
    const uint8_t sig[16] = {0x52, 0x1B, 0x44, 0x1B, 0x44, 0x1B, 0x59, 0x1B,
                             0x2B, 0x3C, 0x54, 0x1B, 0x52, 0x1B, 0x54, 0x1B};
    std::memcpy(s.data(), sig, 16);
    s[16] = uint8_t(address); s[17] = uint8_t(address >> 8); s[18] = uint8_t(address >> 16); s[19] = uint8_t(address >> 24);
    s[22] = uint8_t(count); s[23] = uint8_t(count >> 8);
    s[24] = paramA;
    s[25] = opcode;
    return s;
}

// XOR every little-endian 16-bit word with the key, then exchange word pairs (odd key) or the
// bytes of every word (even key).
inline Sector Scramble(Sector s, uint16_t key) {
    // With key 0x1234, every even byte is XORed with 0x34 and every odd byte with 0x12.
    for (size_t i = 0; i < s.size(); i += 2) {
        s[i] ^= uint8_t(key);
        s[i + 1] ^= uint8_t(key >> 8);
    }
    // Works on each 4-byte group after the XOR. An odd key turns bytes 01 02 03 04 into 03 04 01
    // 02; an even key turns them into 02 01 04 03.
    for (size_t i = 0; i < s.size(); i += 4) {
        if (key & 1) {
            std::swap(s[i], s[i + 2]);
            std::swap(s[i + 1], s[i + 3]);
        } else {
            std::swap(s[i], s[i + 1]);
            std::swap(s[i + 2], s[i + 3]);
        }
    }
    return s;
}

inline uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

inline Sector WordSector(uint32_t value) {
    Sector s{};
    s[0] = uint8_t(value); s[1] = uint8_t(value >> 8); s[2] = uint8_t(value >> 16); s[3] = uint8_t(value >> 24);
    return s;
}

// One drive on a backend, opened, with READ(10)/WRITE(10) helpers.
class SimHost {
public:
    // The handle is taken from open() without checking its error, so cases that expect an open to
    // fail call the backend directly.
    explicit SimHost(const SimProfile& profile, const std::string& path = "/dev/sg-test") : path_(path) {
        drive_ = MakeSimDrive(profile);
        backend.plug(path_, drive_);
        OpenResult r = backend.open(path_);
        handle = r.handle;
    }
    SimDrive& drive() { return *drive_; }

    int transfer(uint8_t opcode, uint32_t lba, uint16_t sectors, uint8_t* data, uint32_t length,
                 DataDirection dir) {
        ScsiRequest req;
        // 10-byte CDB with the LBA big-endian in bytes 2-5 and the sector count big-endian in
        // bytes 7-8.
        req.cdb = {opcode, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba),
                   0, uint8_t(sectors >> 8), uint8_t(sectors), 0};
        req.direction = dir;
        req.data = data;
        req.length = length;
        last = ScsiResponse{};
        return backend.passThrough(handle, req, last);
    }
    int write(uint32_t lba, const uint8_t* data, uint32_t length) {
        // The sector count is rounded up, so 700 bytes give 2 sectors, while length itself is
        // passed on unchanged.
        return transfer(0x2A, lba, uint16_t((length + 511) / 512), const_cast<uint8_t*>(data), length,
                        DataDirection::Out);
    }
    int read(uint32_t lba, uint8_t* data, uint32_t length) {
        return transfer(0x28, lba, uint16_t((length + 511) / 512), data, length, DataDirection::In);
    }
    int writeSector(uint32_t lba, const Sector& s) { return write(lba, s.data(), 512); }

    // Plain framing: command sector, then the data phase.
    int vcmd(uint32_t code) { return writeSector(kCmdLba, CommandSector(0xEA, code, 1, 0)); }
    void unlock() {
        ASSERT_EQ(vcmd(kUnlock1), 0);
        ASSERT_EQ(vcmd(kUnlock2), 0);
        ASSERT_EQ(vcmd(kUnlock3), 0);
    }
    int writeMemory(uint32_t address, const Sector& data, uint8_t paramA) {
        // The data phase is written only when the command sector went through; otherwise that
        // sector's error is returned.
        if (int rc = writeSector(kCmdLba, CommandSector(0xE1, address, 1, paramA)); rc != 0) return rc;
        return writeSector(kCmdLba, data);
    }
    uint32_t readWord(uint32_t address) {
        Sector reply{};
        // The EXPECT calls record a failure but do not stop the call, so a failed read still
        // returns whatever is in the zeroed reply.
        EXPECT_EQ(writeSector(kCmdLba, CommandSector(0xED, address, 1, 0)), 0);
        EXPECT_EQ(read(kCmdLba, reply.data(), 512), 0);
        return Le32(reply.data());
    }
    uint32_t version(uint8_t mode) {
        Sector reply{};
        // The version mode travels in paramA.
        EXPECT_EQ(writeSector(kCmdLba, CommandSector(0xEB, 0, 1, mode)), 0);
        EXPECT_EQ(read(kCmdLba, reply.data(), 512), 0);
        return Le32(reply.data());
    }

    // ROM B framing: five knock reads, then the scrambled command sector.
    uint16_t knock() {
        Sector reply{};
        // The key is the low 16 bits of the last knock reply.
        for (uint32_t lba : {0x2B61u, 0x6D3Au, 0x0E97u, 0x3A1Du, 0x47E2u}) EXPECT_EQ(read(lba, reply.data(), 512), 0);
        return uint16_t(Le32(reply.data()));
    }
    int sendScrambled(const Sector& command) {
        uint16_t key = knock();
        // Each scrambled command knocks again and uses the key from that knock.
        return writeSector(kCmdLba, Scramble(command, key));
    }
    uint32_t readWordB(uint32_t address) {
        Sector reply{};
        EXPECT_EQ(sendScrambled(CommandSector(0xED, address, 1, 0)), 0);
        EXPECT_EQ(read(kCmdLba, reply.data(), 512), 0);
        return Le32(reply.data());
    }
    int writeMemoryB(uint32_t address, const Sector& data, uint8_t paramA) {
        if (int rc = sendScrambled(CommandSector(0xE1, address, 1, paramA)); rc != 0) return rc;
        // Only the command sector is scrambled; the data phase is written in the clear.
        return writeSector(kCmdLba, data);
    }

    SimScsiBackend backend;
    DeviceHandle handle = kInvalidHandle;
    ScsiResponse last;

private:
    std::string path_;
    std::shared_ptr<SimDrive> drive_;
};

// Parses a profile and marks the case failed on a parse error, returning whatever was parsed.
inline SimProfile Profile(const std::string& text) {
    SimProfile p;
    std::string error;
    EXPECT_TRUE(ParseSimProfile(text, p, error)) << error;
    return p;
}

}  // namespace nalor::sim::test
