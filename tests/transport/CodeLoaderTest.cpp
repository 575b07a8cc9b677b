/*
 * Checks how LoadCodeFile sends a file to a fake drive that records every command and keeps
 * written memory per 512-byte block. The command order is an unlock (0xEA with a nonzero address),
 * one 0xE1 write per block, a lock (0xEA with address 0), then one 0xED read-back per block. The
 * image starts at the given file offset, is cut at the maximum and is zero-padded to whole blocks.
 * Results are 0 when verified, 2 for a missing file, nothing to load or a failed command, and 3
 * for a differing read-back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FakeScsi.h"
#include "transport/CodeLoader.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class CodeLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("NALOR_TEST_TMP");
        // The folder carries the test's name and is wiped before and after, so leftovers from an
        // earlier run cannot satisfy a check.
        dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
               ("transport_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Selects ROM A's mailbox for the fixture's rig only; rigs made inside tests are not
        // touched here.
        rig.controller.selectMailbox(kRomA);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string WriteFile(size_t size, const char* name = "code.bin") {
        Bytes content(size);
        // Byte i is (i × 13 + 1) mod 256; file_ keeps the content of the last file written, for
        // comparison.
        for (size_t i = 0; i < size; ++i) content[i] = uint8_t(i * 13 + 1);
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), long(size));
        file_ = content;
        return path;
    }
    // What the controller holds at address + offset, or 0 where nothing was written.
    uint8_t MemoryAt(uint32_t address) const {
        // Memory is stored per 512-aligned block, so 0x382BC looks up block 0x38200 at index 0xBC.
        const uint32_t block = address & ~511u;
        auto it = rig.scsi.memory.find(block);
        return it == rig.scsi.memory.end() ? 0 : it->second[address - block];
    }
    size_t Count(uint8_t opcode) const { return rig.scsi.count(opcode); }
    bool LockedAtEnd() const {
        // Only the last 0xEA command counts: true when it is the lock with address 0, false when
        // none was sent.
        for (auto it = rig.scsi.commands.rbegin(); it != rig.scsi.commands.rend(); ++it)
            if (it->opcode == 0xEA) return it->address == 0;
        return false;
    }

    test::Rig<test::MemoryDrive> rig;
    Bytes file_;

private:
    fs::path dir_;
};

TEST_F(CodeLoaderTest, ShorterFileIsPaddedAndVerifies) {
    const std::string path = WriteFile(700);
    ASSERT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 0, 0x20000, 0x38000), 0);
    // 700 bytes need two blocks (512 + 188), so there are two writes and two reads. The second
    // block's trace range ends at 0x38200 + 188 − 1 = 0x382BB, and bytes 700 to 1023 read back as
    // zero.
    EXPECT_EQ(Count(0xE1), 2u);
    EXPECT_EQ(Count(0xED), 2u);
    // No write may arrive while the drive is locked, and a lock must close the sequence.
    EXPECT_EQ(rig.scsi.writesWhileLocked, 0);
    EXPECT_TRUE(LockedAtEnd());
    for (uint32_t i = 0; i < 700; ++i) ASSERT_EQ(MemoryAt(0x38000 + i), file_[i]) << i;
    for (uint32_t i = 700; i < 1024; ++i) ASSERT_EQ(MemoryAt(0x38000 + i), 0) << i;
    EXPECT_TRUE(rig.trace.contains("\nChecking for bin file:\n\"" + path + "\"\n\n"));
    EXPECT_TRUE(rig.trace.contains("Open File " + path + " OK!!\n\n"));
    EXPECT_TRUE(rig.trace.contains("Start Loading Code from file (Start at 0x38000)\n"));
    EXPECT_TRUE(rig.trace.contains("Write RAM from LBA: 0x38000 ~ 0x381FF "));
    EXPECT_TRUE(rig.trace.contains("Write RAM from LBA: 0x38200 ~ 0x382BB "));
    EXPECT_TRUE(rig.trace.contains("Lock VCMD "));
}

TEST_F(CodeLoaderTest, LongerFileIsCutAtTheMaximum) {
    const std::string path = WriteFile(3000);
    // A 1024-byte maximum cuts the 3000-byte file to two full blocks, and no block at 0x38400 is
    // written.
    ASSERT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 0, 1024, 0x38000), 0);
    EXPECT_EQ(Count(0xE1), 2u);
    EXPECT_EQ(MemoryAt(0x38000 + 1023), file_[1023]);
    EXPECT_EQ(rig.scsi.memory.count(0x38400), 0u);

    // A maximum inside a block loads no file byte past it.
    test::Rig<test::MemoryDrive> other;
    // With a 1000-byte maximum, the second block carries file bytes 512 to 999 at indexes 0 to
    // 487. Its trace range ends at 0x38200 + 488 − 1 = 0x383E7, and index 488 is zero.
    ASSERT_EQ(LoadCodeFile(other.transport, other.slot, path, 0, 1000, 0x38000), 0);
    EXPECT_EQ(other.scsi.count(0xE1), 2u);
    EXPECT_EQ(other.scsi.memory.at(0x38200)[1000 - 512 - 1], file_[999]);
    EXPECT_EQ(other.scsi.memory.at(0x38200)[1000 - 512], 0);
    EXPECT_TRUE(other.trace.contains("Write RAM from LBA: 0x38200 ~ 0x383E7 "));
}

TEST_F(CodeLoaderTest, FileOffsetSelectsWhereTheImageStarts) {
    const std::string path = WriteFile(4096);
    // Offset 2048 into a 4096-byte file leaves 2048 bytes, which is four blocks.
    ASSERT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 2048, 0x10000, 0x38000), 0);
    EXPECT_EQ(Count(0xE1), 4u);
    EXPECT_EQ(MemoryAt(0x38000), file_[2048]);
    EXPECT_EQ(MemoryAt(0x38000 + 2047), file_[4095]);
}

TEST_F(CodeLoaderTest, OneDifferingByteInTheLastBlockIsAMismatch) {
    const std::string path = WriteFile(1500);
    // 1500 bytes take three blocks, the last holding 476 file bytes, so offset 511 of block
    // 0x38400 is padding. All three read-backs still run before the load returns 3.
    rig.scsi.corrupt = true;
    rig.scsi.corruptAddress = 0x38400;
    rig.scsi.corruptOffset = 511;  // in the zero padding
    EXPECT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 0, 0x20000, 0x38000), 3);
    EXPECT_EQ(Count(0xED), 3u);
}

TEST_F(CodeLoaderTest, MissingFileSendsNothing) {
    const std::string path = (fs::path(WriteFile(10)).parent_path() / "absent.bin").string();
    // A missing file returns 2 before any command is sent, not even the lock, and the trace holds
    // only the file check and the error.
    EXPECT_EQ(LoadCodeFile(rig.transport, rig.slot, path, 0, 1024, 0x38000), 2);
    EXPECT_TRUE(rig.scsi.commands.empty());
    EXPECT_EQ(rig.trace.text(), "\nChecking for bin file:\n\"" + path + "\"\n\n>>>> Error <<<< File " + path +
                                    " Not Exists!!\n\n");
}

TEST_F(CodeLoaderTest, NothingToLoadIsAFailureButStillLocks) {
    struct Case {
        const char* name;
        size_t size;
        uint32_t offset;
        uint32_t maxBytes;
    };
    // An empty file, an offset past the file's end and a zero maximum all leave nothing to load:
    // result 2, no write or read, but the last command is still the lock.
    const Case cases[] = {{"empty file", 0, 0, 1024}, {"offset past the end", 600, 4096, 1024}, {"zero maximum", 600, 0, 0}};
    for (const auto& c : cases) {
        test::Rig<test::MemoryDrive> r;
        const std::string path = WriteFile(c.size);
        EXPECT_EQ(LoadCodeFile(r.transport, r.slot, path, c.offset, c.maxBytes, 0x38000), 2) << c.name;
        EXPECT_EQ(r.scsi.count(0xE1), 0u) << c.name;
        EXPECT_EQ(r.scsi.count(0xED), 0u) << c.name;
        EXPECT_EQ(r.scsi.commands.back().opcode, 0xEA) << c.name;
        EXPECT_EQ(r.scsi.commands.back().address, 0u) << c.name;
    }
}

TEST_F(CodeLoaderTest, TransportFailuresGiveTwo) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint32_t address;
        size_t writes;
        size_t reads;
        bool lockSent;
    };
    // Each case fails one command, matched by opcode and address, on a 1200-byte, three-block
    // load. A failed unlock stops everything, and a failed second write stops the writes at two
    // yet still locks. A failed lock ends the run before any read, and a failed second read-back
    // stops at two reads. Every case returns 2.
    const Case cases[] = {
        {"unlock", 0xEA, 0x00B17F0C, 0, 0, false},
        {"second write", 0xE1, 0x38200, 2, 0, true},
        {"lock", 0xEA, 0, 3, 0, true},
        {"read-back", 0xED, 0x38200, 3, 2, true},
    };
    for (const auto& c : cases) {
        test::Rig<test::MemoryDrive> r;
        const std::string path = WriteFile(1200);
        r.scsi.failCommand = [&](const test::MemoryDrive::Command& cmd) {
            return cmd.opcode == c.opcode && cmd.address == c.address;
        };
        EXPECT_EQ(LoadCodeFile(r.transport, r.slot, path, 0, 0x20000, 0x38000), 2) << c.name;
        EXPECT_EQ(r.scsi.count(0xE1), c.writes) << c.name;
        EXPECT_EQ(r.scsi.count(0xED), c.reads) << c.name;
        const bool lockSent = std::any_of(r.scsi.commands.begin(), r.scsi.commands.end(),
                                          [](const auto& cmd) { return cmd.opcode == 0xEA && cmd.address == 0; });
        EXPECT_EQ(lockSent, c.lockSent) << c.name;
    }
}

}  // namespace
}  // namespace nalor
