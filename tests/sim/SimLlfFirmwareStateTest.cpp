// The drive state file: what a formatted drive keeps across processes, and files it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SimLlfFirmwareHost.h"
#include "sim/SimDriveState.h"

namespace nalor::sim::test {
namespace {

// Packs 64 into the high half and 8304 into the low half (0x00402070). The firmware tests use 8304
// as the top block of a CE, and a search that finds nothing answers 8304 - 64 = 8240. So the ODBT
// is looked for among the 64 blocks just below the top.
constexpr uint32_t kWindow = 64u << 16 | 8304u;

// Falls back to /tmp when NALOR_TEST_TMP is unset and creates the simstate folder on each call. A
// later call with the same name overwrites the earlier file.
std::string TempPath(const std::string& name) {
    const char* root = std::getenv("NALOR_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") / "simstate";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Reads the whole file as raw bytes. If the file cannot be opened, the iterator starts at its end
// and the vector is empty.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so an empty vector leaves a zero-length file; the "empty" case below relies on
// this.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Formats one CE the way a run does and ends with the final status.
uint32_t BuildOdbtOnOneCe(LlfHost& llf) {
    // Step 0x16 places the ODBT inside the window and answers its block in the low 16 bits.
    const uint32_t block = llf.step(LlfHost::At(0x16, 0, 3), kWindow) & 0xFFFF;
    // The argument is length << 16 | start. The starts run 0, 64, …, 8256, and the last chunk is
    // min(64, 8304 - 8256) = 48 blocks long, so the scan ends exactly at 8304.
    for (uint32_t s = 0; s < 8304; s += 64) llf.step(LlfHost::At(0x18, 0, 3), std::min<uint32_t>(64, 8304 - s) << 16 | s);
    // The program step answers 1 when it succeeds.
    EXPECT_EQ(llf.step(LlfHost::At(0x19, 0, 3)), 1u);
    // Erases 100 blocks from block 0 (count << 16 | start), which is why block 99 later shows one
    // erase unless it is marked bad.
    llf.step(LlfHost::At(0x11, 0, 3), 100u << 16);
    // Sends the final status word of a run, which sets the word at 0xFFF60252 checked after the
    // load.
    llf.step(0x64FF0127);
    return block;
}

TEST(SimDriveState, FormattedDriveIsFoundAgainInTheNextProcess) {
    const std::string path = TempPath("formatted.bin");
    uint32_t block = 0;
    {
        LlfHost first("rom-a,seed=21");
        block = BuildOdbtOnOneCe(first);
        std::string error;
        ASSERT_TRUE(SaveSimDriveState(first.host.drive(), path, error)) << error;
    }
    LlfHost next("rom-a,seed=21");
    // Before the load, a new host has that word at zero, so a non-zero value afterwards can only
    // come from the file.
    EXPECT_EQ(next.host.readWord(0xFFF60252) & 0xFFFF, 0u);
    std::string error;
    ASSERT_TRUE(LoadSimDriveState(next.host.drive(), path, error)) << error;
    // RAM code from the earlier run is still running, the ODBT is there, erase counts stayed.
    EXPECT_NE(next.host.readWord(0xFFF60252) & 0xFFFF, 0u);
    // The search in the new host must answer the same block the first host placed.
    EXPECT_EQ(next.step(LlfHost::At(0x15, 0, 3), kWindow) & 0xFFFF, block);
    EXPECT_EQ(next.step(LlfHost::At(0x17, 0, 3), block), 0u);
    // The entry is be * 32 + x = 3, four bytes per entry. The count is the marked blocks plus one,
    // because the ODBT's own block is counted.
    EXPECT_EQ(next.host.readWord(kSimDefectCountTable + 4 * 3), next.badBlocks(0, 3) + 1);
    next.inspect([&](SimLlfFirmware& f) {
        const int ce = f.nand().ceIndex(0, 3);
        EXPECT_GE(f.nand().eraseCount(ce, block), 1u);
        // Step 0x11 erased blocks 0..99 once each, and blocks marked bad keep an erase count of 0.
        EXPECT_EQ(f.nand().eraseCount(ce, 99), f.nand().isBad(ce, 99) ? 0u : 1u);
        EXPECT_TRUE(f.ramCodeRunning());
    });
    // Saving the loaded drive gives the same file.
    const std::string again = TempPath("again.bin");
    ASSERT_TRUE(SaveSimDriveState(next.host.drive(), again, error)) << error;
    // A save of the loaded drive must match the first file byte for byte, so loading loses nothing
    // that saving writes.
    EXPECT_EQ(FileBytes(again), FileBytes(path));
}

TEST(SimDriveState, SameSeedSameFileOtherSeedOtherFile) {
    std::string error;
    std::vector<std::vector<uint8_t>> files;
    // The same path is reused for each profile, and it is read back right after each save. The
    // first two profiles are identical; the third differs only in its seed.
    for (const char* profile : {"rom-a,seed=5,odbt=built", "rom-a,seed=5,odbt=built", "rom-a,seed=6,odbt=built"}) {
        SimDrive drive(LlfProfile(profile));
        const std::string path = TempPath("seed.bin");
        ASSERT_TRUE(SaveSimDriveState(drive, path, error)) << error;
        files.push_back(FileBytes(path));
    }
    EXPECT_EQ(files[0], files[1]);
    EXPECT_NE(files[0], files[2]);
}

TEST(SimDriveState, DamagedOrForeignFilesAreRefusedAndTheDriveStaysAsItWas) {
    const std::string good = TempPath("good.bin");
    std::string error;
    {
        SimDrive drive(LlfProfile("rom-a,be=1,chip=1,odbt=built"));
        ASSERT_TRUE(SaveSimDriveState(drive, good, error)) << error;
    }
    const std::vector<uint8_t> bytes = FileBytes(good);
    // The damaged copies below index bytes 0, 8 and the middle, and cut 300 bytes from the end.
    ASSERT_GT(bytes.size(), 100u);

    struct Case {
        const char* name;
        std::vector<uint8_t> content;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "not a simulator drive state"});
    auto magic = bytes;
    // Byte 0 is part of the magic, so any change there makes the file unrecognised.
    magic[0] = 'X';
    cases.push_back({"magic", magic, "not a simulator drive state"});
    auto version = bytes;
    // Byte 8 holds the format version, and the error names the value found.
    version[8] = 9;
    cases.push_back({"version", version, "version 9"});
    // A shortened file is reported through the checksum, not as a length error.
    cases.push_back({"truncated", std::vector<uint8_t>(bytes.begin(), bytes.end() - 300), "checksum"});
    auto flipped = bytes;
    // A single flipped bit in the middle is enough to fail the checksum.
    flipped[bytes.size() / 2] ^= 0x40;
    cases.push_back({"flipped", flipped, "checksum"});

    for (const Case& c : cases) {
        // Each case gets a fresh host with the same geometry but no prebuilt ODBT, so a failed
        // load cannot leak from one case into the next.
        LlfHost llf("rom-a,be=1,chip=1,seed=3");
        const std::string path = TempPath(std::string("bad-") + c.name + ".bin");
        WriteBytes(path, c.content);
        EXPECT_FALSE(LoadSimDriveState(llf.host.drive(), path, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        // Still the factory-fresh drive of its own profile.
        EXPECT_EQ(llf.step(LlfHost::At(0x15, 0, 0), 64u << 16 | 8304u) & 0xFFFF, 8240u) << c.name;
    }

    // chip=2 differs from the saved chip=1, so the loader refuses with a geometry error.
    SimDrive other(LlfProfile("rom-a,be=1,chip=2"));
    EXPECT_FALSE(LoadSimDriveState(other, good, error));
    EXPECT_NE(error.find("another geometry"), std::string::npos) << error;
    EXPECT_FALSE(LoadSimDriveState(other, TempPath("missing.bin"), error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    SimDrive scripted(LlfProfile("rom-a"));
    // Once the LLF firmware is replaced, both save and load are refused; only the load's message
    // is checked.
    scripted.setFirmware(std::make_unique<DefaultSimFirmware>());
    EXPECT_FALSE(SaveSimDriveState(scripted, TempPath("none.bin"), error));
    EXPECT_FALSE(LoadSimDriveState(scripted, good, error));
    EXPECT_NE(error.find("LLF firmware"), std::string::npos) << error;
}

}  // namespace
}  // namespace nalor::sim::test
