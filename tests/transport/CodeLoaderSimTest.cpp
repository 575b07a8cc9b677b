// A code file loaded into a simulated drive and verified by reading it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Trace.h"
#include "sim/SimDrive.h"
#include "sim/SimScsiBackend.h"
#include "transport/CodeLoader.h"

namespace nalor {
namespace {

// Wires a simulated drive, built from a profile string, into a SCSI backend under the name "sim0"
// and stores the opened handle in the link. The transport is declared after the backend, trace,
// clock and controller because it is built from references to them, and members are constructed in
// declaration order.
struct SimCodeRig {
    explicit SimCodeRig(const char* profileText) {
        sim::SimProfile profile;
        std::string error;
        EXPECT_TRUE(sim::ParseSimProfile(profileText, profile, error)) << error;
        drive = sim::MakeSimDrive(profile);
        backend.plug("sim0", drive);
        slot.deviceHandle = backend.open("sim0").handle;
    }
    sim::SimScsiBackend backend;
    std::shared_ptr<sim::SimDrive> drive;
    NullTrace trace;
    FakeClock clock;
    ControllerState controller;
    Transport transport{backend, trace, clock, controller};
    DriveLink slot;
};

std::string WriteCodeFile(const std::vector<uint8_t>& bytes) {
    // The temporary file is named after the run's random seed and the current test, so different
    // tests do not write to the same file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("nalor-code-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path.string();
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Byte i is (i × 7 + 3) mod 256, so index 37 gives 262 mod 256 = 6.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

TEST(CodeLoaderSim, ShortFileIsPaddedLongFileIsCutAndBothVerify) {
    SimCodeRig rig("rom-a");
    const auto shortFile = Pattern(1000);
    const std::string path = WriteCodeFile(shortFile);
    // A 1000-byte file with offset 0 and a 0x8000 maximum fills two 512-byte blocks. The last 24
    // bytes come back as zeros, and result 0 means the load verified.
    EXPECT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 0, 0x8000, 0x38000), 0);
    std::vector<uint8_t> memory(1024);
    rig.drive->peekMemory(0x38000, memory.data(), memory.size());
    EXPECT_TRUE(std::equal(shortFile.begin(), shortFile.end(), memory.begin()));
    EXPECT_TRUE(std::all_of(memory.begin() + 1000, memory.end(), [](uint8_t b) { return b == 0; }));

    const auto longFile = Pattern(4096);
    const std::string longPath = WriteCodeFile(longFile);
    // File offset 512 and maximum 1024 load bytes 512 to 1535; memory past the 1024 loaded bytes
    // stays zero.
    EXPECT_EQ(LoadCodeFile(rig.transport, rig.slot, longPath, 512, 1024, 0x40000), 0);
    std::vector<uint8_t> loaded(2048);
    rig.drive->peekMemory(0x40000, loaded.data(), loaded.size());
    EXPECT_TRUE(std::equal(longFile.begin() + 512, longFile.begin() + 1536, loaded.begin()));
    EXPECT_TRUE(std::all_of(loaded.begin() + 1024, loaded.end(), [](uint8_t b) { return b == 0; }));
    std::filesystem::remove(path);
    std::filesystem::remove(longPath);
}

TEST(CodeLoaderSim, OneByteThatDoesNotHoldGivesAMismatch) {
    // The last byte of the last block reads back with a flipped bit.
    SimCodeRig rig("rom-a,dram-flip=0x383FF");
    const std::string path = WriteCodeFile(Pattern(1024));
    // 0x383FF is 0x38000 + 1023, the last byte of the 1024-byte image, and the flipped bit makes
    // the load return 3.
    EXPECT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 0, 0x8000, 0x38000), 3);
    std::filesystem::remove(path);
}

TEST(CodeLoaderSim, RomBLoadsThroughTheScrambledFraming) {
    SimCodeRig rig("rom-b");
    // The controller is told once that it identified ROM B, so the load goes through that ROM's
    // framing; all 1536 bytes must still read back unchanged.
    rig.controller.setIdentifiedRomOnce(kRomB);
    const auto bytes = Pattern(1536);
    const std::string path = WriteCodeFile(bytes);
    EXPECT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 0, 0x8000, 0x38000), 0);
    std::vector<uint8_t> memory(bytes.size());
    rig.drive->peekMemory(0x38000, memory.data(), memory.size());
    EXPECT_EQ(memory, bytes);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace nalor
