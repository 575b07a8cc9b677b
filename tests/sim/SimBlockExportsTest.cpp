/*
 * Checks the layer that serves a simulated drive as a byte-addressed disk. Export names are parsed
 * into a profile and a seed, and connect() hands out one shared drive per name. The static read
 * and write calls turn byte offsets into sector requests. Sector-aligned reads reach the
 * controller the way READ(10) does and can carry the ROM B knock sequence, while off-grid requests
 * are handled as plain storage.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "sim/SimBlockExports.h"

namespace nalor::sim::test {
namespace {

using Sector = std::array<uint8_t, 512>;
// These are the same five LBAs, in the same order, that SimHost::knock reads.
constexpr uint32_t kKnock[] = {0x2B61, 0x6D3A, 0x0E97, 0x3A1D, 0x47E2};

// The knock sequence of a ROM B drive read as the server would be asked for it; the last read
// carries the session key.
uint32_t KnockThroughExport(SimDrive& drive, uint64_t misalign = 0) {
    Sector reply{};
    // Each LBA becomes a byte offset of lba * 512 plus misalign, so misalign = 1 moves every read
    // one byte off the sector grid.
    for (uint32_t lba : kKnock) EXPECT_EQ(SimBlockExports::read(drive, reply.data(), 512, lba * 512ull + misalign), 0);
    // The key is the first two bytes of the last reply, read little-endian.
    return uint32_t(reply[0]) | uint32_t(reply[1]) << 8;
}

// From the table: the number after '@' is added to a base seed of 1, or to the seed= value, so
// "rom-b@3" gives 4 and "rom-a,seed=10@2" gives 12. An empty name parses like "rom-a". An empty,
// non-numeric or too large suffix, an unknown ROM or an empty seed value is refused.
TEST(SimBlockExports, ExportNamesChooseProfileAndSeed) {
    struct Case {
        std::string name;
        bool ok;
        uint32_t rom;
        uint64_t seed;
    };
    const Case cases[] = {
        {"", true, 0x161E0D3C, 1},
        {"rom-a", true, 0x161E0D3C, 1},
        {"rom-b@3", true, 0x251910E6, 4},
        {"rom-a,seed=10@2", true, 0x161E0D3C, 12},
        {"rom-a,bridge=gl3310@15", true, 0x161E0D3C, 16},
        {"rom-a@", false, 0, 0},
        {"rom-a@x", false, 0, 0},
        {"rom-a@10000", false, 0, 0},
        {"rom-z@1", false, 0, 0},
        {"rom-a,seed=@1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SimProfile profile;
        std::string error;
        ASSERT_EQ(ParseExportName(c.name, profile, error), c.ok) << c.name << ": " << error;
        if (!c.ok) {
            // Every refusal must quote the whole export name in its error text.
            EXPECT_NE(error.find("'" + c.name + "'"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(profile.romVersion, c.rom) << c.name;
        EXPECT_EQ(profile.seed, c.seed) << c.name;
    }
}

TEST(SimBlockExports, SectorRequestsReachTheControllerLikeRead10) {
    SimBlockExports exports;
    std::string error;
    auto drive = exports.connect("rom-b@0", error);
    ASSERT_TRUE(drive) << error;
    const uint32_t key = KnockThroughExport(*drive);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(key, drive->sessionKey());

    // Requests off the sector grid are plain storage: they neither knock nor hand out a key.
    SimBlockExports again;
    // A fresh exports object, so this drive has not been knocked before.
    auto other = again.connect("rom-b@0", error);
    KnockThroughExport(*other, 1);
    EXPECT_EQ(other->sessionKey(), 0);
}

TEST(SimBlockExports, DrivesLiveAcrossConnectionsAndLosePowerBetween) {
    SimBlockExports exports;
    std::string error;
    auto first = exports.connect("rom-b@1", error);
    ASSERT_TRUE(first);
    Sector data{};
    data.fill(0x5A);
    // The write goes to sector 100 before the knock, so the read after reconnecting shows whether
    // sectors survive.
    ASSERT_EQ(SimBlockExports::write(*first, data.data(), 512, 100 * 512), 0);
    KnockThroughExport(*first);
    ASSERT_NE(first->sessionKey(), 0);

    auto second = exports.connect("rom-b@1", error);
    // Connecting again to the same name returns the very same shared drive pointer.
    EXPECT_EQ(second, first);             // the same drive, its sectors kept
    EXPECT_EQ(second->sessionKey(), 0);   // but powered off in between
    Sector back{};
    ASSERT_EQ(SimBlockExports::read(*second, back.data(), 512, 100 * 512), 0);
    EXPECT_EQ(back, data);

    // A different suffix gives a different drive. A refused name returns null, sets the error and
    // adds no drive, which leaves the count at two.
    EXPECT_NE(exports.connect("rom-b@2", error), first);
    EXPECT_EQ(exports.connect("rom-b@x", error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(exports.driveCount(), 2u);
}

TEST(SimBlockExports, UnalignedRequestsActAsAPlainDisk) {
    SimBlockExports exports;
    std::string error;
    auto drive = exports.connect("rom-a", error);
    ASSERT_TRUE(drive);
    std::array<uint8_t, 700> pattern{};
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);
    // 700 bytes from byte 300 of sector 2000 cover its last 212 bytes and the first 488 bytes of
    // sector 2001, so both a partial head and a partial tail have to be merged.
    ASSERT_EQ(SimBlockExports::write(*drive, pattern.data(), uint32_t(pattern.size()), 2000 * 512 + 300), 0);
    std::array<uint8_t, 700> back{};
    ASSERT_EQ(SimBlockExports::read(*drive, back.data(), uint32_t(back.size()), 2000 * 512 + 300), 0);
    EXPECT_EQ(back, pattern);
    // The bytes around the written range stay as they were.
    Sector sector{};
    drive->readSector(2000, sector.data());
    EXPECT_EQ(sector[299], 0);
    EXPECT_EQ(sector[300], pattern[0]);

    // end is the drive's size in bytes.
    const uint64_t end = drive->capacitySectors() * 512;
    // A request that starts at end, or crosses it, is refused with EINVAL. One that ends exactly
    // at end succeeds.
    EXPECT_EQ(SimBlockExports::read(*drive, back.data(), 512, end), EINVAL);
    EXPECT_EQ(SimBlockExports::write(*drive, pattern.data(), 700, end - 100), EINVAL);
    EXPECT_EQ(SimBlockExports::read(*drive, back.data(), 100, end - 100), 0);
}

}  // namespace
}  // namespace nalor::sim::test
