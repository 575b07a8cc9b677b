/*
 * These tests check the two-phase vendor commands. Each command builds a 512-byte command sector
 * and writes it to block 0x1B48: a fixed signature, then address, sector count, mode, opcode and
 * three parameters at bytes 16-28, little-endian, with zeros after. It then moves the data with a
 * read or write at that same block. A table of every opcode drives one run each for success, for a
 * failed first phase and for a failed second phase, comparing the sector fields and the "Execute"
 * trace lines. Further tests cover fixed data phases and timeouts, the firmware-version read and
 * its modes, and the VCMD unlock and lock sequences, which ROM B skips.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "FakeScsi.h"
#include "transport/CommandSector.h"
#include "transport/FlashCommands.h"
#include "transport/MemoryCommands.h"
#include "transport/VendorMode.h"

namespace nalor {
namespace {

using test::Bytes;
using test::Hex;
using Rig = test::Rig<test::ScriptedScsi>;

// These are the sixteen signature bytes that start every command sector; the tests compare them
// byte for byte.
const char* const kSignatureHex = "52 1B 44 1B 44 1B 59 1B 2B 3C 54 1B 52 1B 54 1B";

// Copies the first n bytes. The sector must hold at least n bytes, which every 512-byte sector
// here does for the default of 32.
Bytes Head(const Bytes& sector, size_t n = 32) { return Bytes(sector.begin(), sector.begin() + long(n)); }
// Returns true when every byte from index from to the end is zero, and also when from is at or
// past the end.
bool ZeroFrom(const Bytes& sector, size_t from) {
    for (size_t i = from; i < sector.size(); ++i)
        if (sector[i] != 0) return false;
    return true;
}
// Keeps only the trace records that begin with "\nExecute". OS error reports and other lines drop
// out, so phase outcomes can be compared as a plain list.
std::vector<std::string> ExecuteLines(const Rig& rig) { return rig.tracesStartingWith("\nExecute"); }

TEST(CommandSector, FieldsLandLittleEndianAfterTheSignature) {
    CommandSector sector;
    // Filling the sector with 0xCC first shows that the builder writes every byte, including the
    // zeros at 20-21 and from 29 on.
    sector.fill(0xCC);
    // The arguments map to bytes as follows: 0x80400010 goes to 16-19, 0x0203 to 22-23 (as 03 02),
    // 0x11 to 24, 0xE3 to 25, and 0x22, 0x33, 0x44 to 26-28.
    BuildCommandSector(sector, 0x80400010, 0x0203, 0x11, 0xE3, 0x22, 0x33, 0x44);
    const Bytes bytes(sector.begin(), sector.end());
    EXPECT_EQ(Head(bytes), Hex(std::string(kSignatureHex) + " 10 00 40 80 00 00 03 02 11 E3 22 33 44 00 00 00"));
    EXPECT_TRUE(ZeroFrom(bytes, 29));
}

TEST(VendorCommand, ReadMemorySramIsCommandSectorThenRead) {
    Rig rig;
    Bytes reply(512);
    reply[0] = 0xAB;
    rig.scsi.cannedReads.push_back(reply);
    uint8_t data[512];
    // Reading 512 bytes from 0xFFF600E0 in mode 1 gives a sector with E0 00 F6 FF, count 01 00,
    // mode 01 and opcode ED.
    ASSERT_EQ(ReadMemorySram(rig.transport, 5, 0xFFF600E0, data, 512, 1), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 2u);
    const auto& p1 = rig.scsi.transfers[0];
    EXPECT_EQ(p1.cdb10(), Hex("2A 00 00 00 1B 48 00 00 01 00"));
    EXPECT_EQ(p1.length, 512u);
    EXPECT_EQ(Head(p1.out), Hex(std::string(kSignatureHex) + " E0 00 F6 FF 00 00 01 00 01 ED 00 00 00 00 00 00"));
    EXPECT_TRUE(ZeroFrom(p1.out, 29));
    const auto& p2 = rig.scsi.transfers[1];
    EXPECT_EQ(p2.cdb10(), Hex("28 00 00 00 1B 48 00 00 01 00"));
    EXPECT_EQ(p2.length, 512u);
    EXPECT_EQ(data[0], 0xAB);
    // Each phase traces its own success line, in order.
    EXPECT_EQ(rig.trace.text(),
              "\nExecute 1st SCSI to wrap SMART Read Memory Sram OK!!\n"
              "\nExecute 2nd SCSI to wrap SMART Read Memory Sram OK!!\n");
}

TEST(VendorCommand, SectorCountsRoundUpInSectorAndCdb) {
    Rig rig;
    const Bytes four = {1, 2, 3, 4};
    // Four bytes still count as one sector: byte 22 of the command sector is 1, and the data
    // phase's CDB asks for one block while its transfer length stays 4.
    ASSERT_EQ(WriteMemoryDram(rig.transport, 5, 0x80000000, four.data(), 4, 2), 0);
    EXPECT_EQ(rig.scsi.transfers[0].out[22], 1);
    EXPECT_EQ(rig.scsi.transfers[0].out[24], 2);  // the caller's mode
    EXPECT_EQ(rig.scsi.transfers[1].cdb10(), Hex("2A 00 00 00 1B 48 00 00 01 00"));
    EXPECT_EQ(rig.scsi.transfers[1].length, 4u);
    EXPECT_EQ(rig.scsi.transfers[1].out, four);

    // Transfers accumulate over the rig's life, so this second call's phases are transfers 2 and
    // 3. Its 513 bytes round up to two sectors, both in the sector's count field and in the CDB.
    const Bytes big(513, 0x77);
    ASSERT_EQ(WriteMemoryDram(rig.transport, 5, 0x80000000, big.data(), 513, 0), 0);
    EXPECT_EQ(GetLe16(&rig.scsi.transfers[2].out[22]), 2);
    EXPECT_EQ(rig.scsi.transfers[3].cdbSectors(), 2);
    EXPECT_EQ(rig.scsi.transfers[3].length, 513u);
}

TEST(VendorCommand, OversizedOrMissingDataSendsNothing) {
    Rig rig;
    uint8_t buf[16] = {};
    // Missing or oversized data is refused with -1 before the command sector goes out.
    EXPECT_EQ(ReadMemoryDram(rig.transport, 5, 0, nullptr, 512, 0), -1);
    EXPECT_EQ(ReadMemoryDram(rig.transport, 5, 0, buf, kMaxTransferBytes + 1, 0), -1);
    EXPECT_TRUE(rig.scsi.transfers.empty());
}

// One row per command: how to call it, what its command sector holds and which lines it traces.
struct CommandCase {
    // This label is printed with each failed expectation.
    const char* name;
    // Runs the command against the rig's transport with fixed arguments and returns its result.
    std::function<int(Transport&)> call;
    const char* sectorFields;  // bytes 16-28
    // True when the data phase reads from the device.
    bool read;
    // The data phase must carry exactly this many bytes, which can be fewer than the sectors
    // counted in the command sector, as with 700 bytes against a count of 2.
    uint32_t dataLength;
    // These are the Execute lines after full success; the two lists below hold the lines expected
    // when the first or the second transfer fails.
    std::vector<std::string> okLines;
    std::vector<std::string> phase1FailLines;
    std::vector<std::string> phase2FailLines;
};

std::vector<CommandCase> CommandCases() {
    // These are static so the captureless lambdas below can reach them. The 1024-byte buffer
    // covers the largest data length in the table.
    static SectorBuffer block{};
    static Bytes buffer(1024);
    // Builds all three expected line lists from one command name, using the "1st"/"2nd" lines with
    // OK!! or Failed!!. Rows traced with other wording overwrite entries after add.
    auto standard = [](const std::string& name) {
        return std::make_tuple(
            std::vector<std::string>{"\nExecute 1st SCSI to wrap SMART " + name + " OK!!\n",
                                     "\nExecute 2nd SCSI to wrap SMART " + name + " OK!!\n"},
            std::vector<std::string>{"\nExecute 1st SCSI to wrap SMART " + name + " Failed!!\n"},
            std::vector<std::string>{"\nExecute 1st SCSI to wrap SMART " + name + " OK!!\n",
                                     "\nExecute 2nd SCSI to wrap SMART " + name + " Failed!!\n"});
    };
    std::vector<CommandCase> cases;
    // Appends a row with the standard trace lists. Later lines adjust cases.back(), which is the
    // row just added.
    auto add = [&](const char* name, std::function<int(Transport&)> call, const char* fields, bool read,
                   uint32_t length, const std::string& traceName) {
        auto [ok, f1, f2] = standard(traceName);
        cases.push_back({name, std::move(call), fields, read, length, ok, f1, f2});
    };
    // 1024 bytes give a count of 2 in bytes 22-23, and mode 3 lands in byte 24.
    add("E0", [](Transport& t) { return WriteMemoryDram(t, 5, 0x80000000, buffer.data(), 1024, 3); },
        "00 00 00 80 00 00 02 00 03 E0 00 00 00", false, 1024, "Write Memory Dram");
    add("E2", [](Transport& t) { return LowLevelFormat(t, 5, 0x1000, buffer.data(), 512, 9); },
        "00 10 00 00 00 00 01 00 09 E2 00 00 00", false, 512, "Low Level Format");
    // This command's second-phase failure line has its own wording, so the row pins the exact
    // text.
    cases.back().phase2FailLines[1] = "\nExecute 2ne SCSI to wrap SMART Low Level Format Failed!!\n";
    add("E3",
        [](Transport& t) {
            // The four flags fold into byte 24, which this row expects as 0xAD. The three trailing
            // values fill bytes 26-28 in order.
            return WriteAbs(t, 5, 0x00123456, buffer.data(), 1024, {true, false, true, true}, 0x21, 0x5A, 0x43);
        },
        "56 34 12 00 00 00 02 00 AD E3 21 5A 43", false, 1024, "Write ABS");
    // There is no caller buffer here. The sector counts one sector with mode 1 and the last
    // parameter at byte 28, and the data phase is 512 bytes.
    add("E4", [](Transport& t) { return EraseAbs(t, 5, 0x00020000, 0x01, 0x02); },
        "00 00 02 00 00 00 01 00 01 E4 00 00 02", false, 512, "Erase ABS");
    // The count of 3 comes from 1536 bytes, yet only the caller's single 512-byte block goes out
    // as data.
    add("E5", [](Transport& t) { return EraseAll(t, 5, 0x40, 1536, block, 0x03, 0x04); },
        "40 00 00 00 00 00 03 00 03 E5 00 00 04", false, 512, "Erase All");
    // This command traces "Ok!!" on its first phase, so both lists that contain that line are
    // overwritten.
    cases.back().okLines[0] = "\nExecute 1st SCSI to wrap SMART Erase All Ok!!\n";
    cases.back().phase2FailLines[0] = "\nExecute 1st SCSI to wrap SMART Erase All Ok!!\n";
    add("E6", [](Transport& t) { return WriteHeader(t, 5, 0x50, block, 0x05, 0x06); },
        "50 00 00 00 00 00 01 00 05 E6 00 00 06", false, 512, "Write Header");
    add("E7", [](Transport& t) { return WriteUBlock(t, 5, 0x60, block, 0x07); },
        "60 00 00 00 00 00 01 00 07 E7 00 00 00", false, 512, "Write UBlock");
    // 30 is the timeout in seconds, which TimeoutsAndFixedDataPhases checks.
    add("E9", [](Transport& t) { return Jump(t, 5, 0x00038000, 0x08, 30); },
        "00 80 03 00 00 00 01 00 08 E9 00 00 00", false, 512, "Jump");
    // Reads into a caller block with mode 3 and address 0.
    add("EB3", [](Transport& t) { return ReadFlashId(t, 5, block); },
        "00 00 00 00 00 00 01 00 03 EB 00 00 00", true, 512, "Read ID");
    // 700 bytes round up to a count of 2, while the read itself stays at 700 bytes.
    add("EC", [](Transport& t) { return ReadMemoryDram(t, 5, 0x80010000, buffer.data(), 700, 4); },
        "00 00 01 80 00 00 02 00 04 EC 00 00 00", true, 700, "Read Memory Dram");
    add("ED", [](Transport& t) { return ReadMemorySram(t, 5, 0x00038000, buffer.data(), 512, 1); },
        "00 80 03 00 00 00 01 00 01 ED 00 00 00", true, 512, "Read Memory Sram");
    add("EF", [](Transport& t) { return ReadAbs(t, 5, 0x00ABCDEF, buffer.data(), 1024, 0x31, 0x32, 0x33); },
        "EF CD AB 00 00 00 02 00 00 EF 31 32 33", true, 1024, "Read ABS");
    // This command's second success line ends in "OK" with no "!!".
    cases.back().okLines[1] = "\nExecute 2nd SCSI to wrap SMART Read ABS OK\n";
    add("F0", [](Transport& t) { return ReadHeader(t, 5, 0x70, block, 0x0A, 0x0B); },
        "70 00 00 00 00 00 01 00 0A F0 00 00 0B", true, 512, "Read Header");
    add("F1", [](Transport& t) { return ReadUBlock(t, 5, 0x80, block, 0x0C); },
        "80 00 00 00 00 00 01 00 0C F1 00 00 00", true, 512, "Read UBlock");
    add("E1", [](Transport& t) { return WriteMemorySram(t, 5, 0x00038000, buffer.data(), 512, 1); },
        "00 80 03 00 00 00 01 00 01 E1 00 00 00", false, 512, "Write Memory Sram");
    // This command traces only its first phase's success. It produces no Execute line for its
    // second phase or for either failure.
    cases.back().okLines = {"\nExecute 1st SCSI to wrap SMART Write Memory Sram OK!!\n"};
    cases.back().phase1FailLines = {};
    cases.back().phase2FailLines = {"\nExecute 1st SCSI to wrap SMART Write Memory Sram OK!!\n"};
    return cases;
}

// Each case runs on three fresh rigs, so transfers and traces never mix between outcomes.
TEST(VendorCommand, EveryOpcodeFramesAndTracesItsPhases) {
    for (const auto& c : CommandCases()) {
        {
            Rig rig;
            ASSERT_EQ(c.call(rig.transport), 0) << c.name;
            ASSERT_EQ(rig.scsi.transfers.size(), 2u) << c.name;
            const auto& sector = rig.scsi.transfers[0].out;
            ASSERT_EQ(sector.size(), 512u) << c.name;
            // Bytes 16-28 carry the fields; the signature and the zero tail are checked
            // separately.
            EXPECT_EQ(Bytes(sector.begin() + 16, sector.begin() + 29), Hex(c.sectorFields)) << c.name;
            EXPECT_EQ(Head(sector, 16), Hex(kSignatureHex)) << c.name;
            EXPECT_TRUE(ZeroFrom(sector, 29)) << c.name;
            const auto& data = rig.scsi.transfers[1];
            EXPECT_EQ(data.isRead(), c.read) << c.name;
            EXPECT_EQ(data.length, c.dataLength) << c.name;
            // Every data phase goes to block 0x1B48, the same block the command sector was written
            // to.
            EXPECT_EQ(data.lba(), 0x1B48u) << c.name;
            EXPECT_EQ(ExecuteLines(rig), c.okLines) << c.name;
        }
        {
            Rig rig;
            // Failing the first transfer must stop the command before its data phase. The command
            // must return that transfer's EIO and trace the OS error report with code 5.
            rig.scsi.failNth = 1;
            EXPECT_EQ(c.call(rig.transport), EIO) << c.name;
            EXPECT_EQ(rig.scsi.transfers.size(), 1u) << c.name << ": phase 2 after a failed phase 1";
            EXPECT_EQ(ExecuteLines(rig), c.phase1FailLines) << c.name;
            EXPECT_TRUE(rig.trace.contains("[OS Error Code]: 5")) << c.name;
        }
        {
            Rig rig;
            // The second transfer is the data phase, and its failure code is returned as well.
            rig.scsi.failNth = 2;
            EXPECT_EQ(c.call(rig.transport), EIO) << c.name;
            EXPECT_EQ(ExecuteLines(rig), c.phase2FailLines) << c.name;
        }
    }
}

TEST(VendorCommand, TimeoutsAndFixedDataPhases) {
    Rig rig;
    // Jump passes its timeout to both phases and sends a zero sector as its data.
    ASSERT_EQ(Jump(rig.transport, 5, 0x38000, 0, 30), 0);
    EXPECT_EQ(rig.scsi.transfers[0].timeoutSeconds, 30u);
    EXPECT_EQ(rig.scsi.transfers[1].timeoutSeconds, 30u);
    EXPECT_EQ(rig.scsi.transfers[1].out, Bytes(512, 0));
    ASSERT_EQ(EraseAbs(rig.transport, 5, 0, 0, 0), 0);
    // EraseAbs takes no timeout argument and uses 3 seconds, again with a zero sector as data.
    EXPECT_EQ(rig.scsi.transfers[2].timeoutSeconds, 3u);
    EXPECT_EQ(rig.scsi.transfers[3].out, Bytes(512, 0));
    SectorBuffer mine;
    mine.fill(0x3C);
    // EraseAll sends the caller's sector as it stands, here all 0x3C, whatever the byte count. Its
    // command sector and data phase are transfers 4 and 5.
    ASSERT_EQ(EraseAll(rig.transport, 5, 0, 4096, mine, 0, 0), 0);
    EXPECT_EQ(rig.scsi.transfers[5].out, Bytes(512, 0x3C));
}

TEST(ReadFirmwareVersion, ModesZeroToTwoGiveTheFirstWord) {
    Rig rig;
    rig.slot.romVersion = 0;
    // Each call uses up one canned read. Mode 0 returns the first four bytes little-endian,
    // 0x161E0D3C, and ignores the fifth byte; mode 2 then gets 0x12345678.
    rig.scsi.cannedReads = {Hex("3C 0D 1E 16 FF"), Hex("78 56 34 12")};
    uint32_t value = 99;
    ASSERT_EQ(ReadFirmwareVersion(rig.transport, rig.slot, 0, value), 0);
    EXPECT_EQ(value, 0x161E0D3Cu);
    ASSERT_EQ(ReadFirmwareVersion(rig.transport, rig.slot, 2, value), 0);
    EXPECT_EQ(value, 0x12345678u);
    // The second call's command sector, transfer 2, counts one sector with mode 2 and opcode EB.
    EXPECT_EQ(Bytes(rig.scsi.transfers[2].out.begin() + 22, rig.scsi.transfers[2].out.begin() + 26),
              Hex("01 00 02 EB"));
    EXPECT_EQ(ExecuteLines(rig).back(), "\nExecute 2nd SCSI to wrap SMART Read Firmware Version or Capacity OK!!\n");
}

TEST(ReadFirmwareVersion, InvalidModeSucceedsWithZero) {
    Rig rig;
    rig.scsi.cannedReads = {Hex("11 22 33 44")};
    uint32_t value = 99;
    // Mode 5 still runs and returns 0, but value is set to 0 and the mode is traced.
    EXPECT_EQ(ReadFirmwareVersion(rig.transport, rig.slot, 5, value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(rig.trace.contains("\nInvalid Mode: 5 (Set Value to 0x00)!!\n"));
}

TEST(ReadFirmwareVersion, FailedReadLeavesZero) {
    Rig rig;
    // When the data phase fails, the result is EIO and value is reset from 99 to 0.
    rig.scsi.failNth = 2;
    uint32_t value = 99;
    EXPECT_EQ(ReadFirmwareVersion(rig.transport, rig.slot, 0, value), EIO);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(ExecuteLines(rig).back(),
              "\nExecute 2nd SCSI to wrap SMART Read Firmware Version or Capacity Failed!!\n");
}

TEST(Vcmd, UnlockSendsThreeCodesInOrder) {
    Rig rig;
    ASSERT_EQ(VcmdUnlock(rig.transport, 5), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 3u);
    // Each code goes into bytes 16-19 of its own command sector, with count 1, mode 0 and opcode
    // EA. Unlock sends sectors only, with no data phase between them.
    const char* codes[] = {"17 C5 A3 00", "D8 92 4E 00", "0C 7F B1 00"};
    for (size_t i = 0; i < 3; ++i) {
        const auto& sector = rig.scsi.transfers[i].out;
        EXPECT_EQ(Bytes(sector.begin() + 16, sector.begin() + 26), Hex(std::string(codes[i]) + " 00 00 01 00 00 EA"));
        EXPECT_FALSE(rig.scsi.transfers[i].isRead());
    }
    // Success is reported once, after all three codes.
    EXPECT_EQ(rig.trace.records().back().text, "\nExecute VCMD (Unlock wrapperred in SCSI) OK!!\n");
}

TEST(Vcmd, UnlockStopsAtTheFailingCode) {
    Rig rig;
    rig.scsi.failNth = 2;
    // A failure on the second code stops the sequence before the third, and the trace names that
    // code.
    EXPECT_EQ(VcmdUnlock(rig.transport, 5), EIO);
    EXPECT_EQ(rig.scsi.transfers.size(), 2u);
    EXPECT_EQ(rig.trace.records().back().text, "\nExecute VCMD 0x4E92D8 (Unlock wrapperred in SCSI) Failed!!\n");
}

TEST(Vcmd, LockTraceWrapsTheCommand) {
    Rig rig;
    ASSERT_EQ(VcmdLock(rig.transport, 5), 0);
    ASSERT_EQ(rig.scsi.transfers.size(), 1u);
    EXPECT_EQ(Bytes(rig.scsi.transfers[0].out.begin() + 16, rig.scsi.transfers[0].out.begin() + 26),
              Hex("00 00 00 00 00 00 01 00 00 EA"));
    // The outer Lock line is split in three: its start, then the inner command's own Execute line,
    // then " OK!!" closing it.
    EXPECT_EQ(rig.trace.text(),
              "\nExecute VCMD Lock (Lock wrapperred in SCSI)"
              "\nExecute 1st SCSI to wrap SMART VCMD OK!!\n"
              " OK!!\n");
    rig.trace.clear();
    // Transfers are counted over the rig's life, so failNth 2 hits the only transfer of this
    // second call. The closing text then becomes " Failed!!".
    rig.scsi.failNth = 2;
    EXPECT_EQ(VcmdLock(rig.transport, 5), EIO);
    EXPECT_EQ(rig.trace.records().back().text, " Failed!!\n");
}

TEST(Vcmd, RomBNeedsNoUnlockOrLock) {
    Rig rig;
    // Once the controller's ROM is identified as kRomB, both calls return 0 with no transfer and
    // no trace.
    rig.controller.setIdentifiedRomOnce(kRomB);
    EXPECT_EQ(VcmdUnlock(rig.transport, 5), 0);
    EXPECT_EQ(VcmdLock(rig.transport, 5), 0);
    EXPECT_TRUE(rig.scsi.transfers.empty());
    EXPECT_EQ(rig.trace.text(), "");
}

}  // namespace
}  // namespace nalor
