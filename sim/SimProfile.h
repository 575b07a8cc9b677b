#pragma once
// What a simulated drive is: its ROM, the words it reports, its size, and the faults it shows.
//
// Textual form (for the command line): a base name, then comma-separated key=value pairs.
//   "rom-a,seed=7,fail-transfer=12,vanish-ready=3"
// Base names: rom-a (ROM version 0x161E0D3C, plain framing, VCMD unlock/lock, mailbox index 0x33)
//             rom-b (ROM version 0x251910E6, knock sequence and scrambled sectors, index 0x38).
// Numbers are decimal or 0x-prefixed hexadecimal. Keys:
//   seed=N             seed of the drive's generator (session keys, random faults, garbage)
//   rom=N              ROM version word answered by mode 0 (the framing stays the base's)
//   fw1=N              word answered by mode 1
//   fw2=N              RAM code version word answered by mode 2
//   capacity=N         size in 512-byte sectors
//   memory-mib=N       most controller memory the drive keeps, in MiB (default 256); writes
//                      beyond it get CHECK CONDITION, HARDWARE ERROR
//   plain-mode0=answer|garbage|fail
//                      rom-b only: how a plain, unscrambled mode-0 version read is answered
//                      (answer: the ROM version word; garbage: seeded random bytes; fail: the
//                      data phase fails with EIO). Default answer.
//   latency-us=N       every transfer to this drive takes at least N microseconds
//   fail-transfer=N    the Nth transfer (counted from 1 since the drive was made) fails with EIO;
//                      may be given more than once
//   fail-rate=P        every transfer fails with EIO with probability P (0 to 1), by seed
//   fail-cdb=N         every transfer with CDB opcode N fails with EIO (repeatable)
//   fail-opcode=N      every command sector of vendor opcode N fails with EIO (repeatable)
//   check-opcode=N     every command sector of vendor opcode N is answered with CHECK CONDITION
//                      (ABORTED COMMAND) and not carried out (repeatable)
//   check-at=N         the Nth READ(10)/WRITE(10) that reaches the drive (counted from 1 since
//                      the drive was made; a power cycle does not restart the count, and
//                      transfers lost to fail-transfer or taken by the bridge are not counted) is
//                      answered with CHECK CONDITION and fixed-format sense, and not carried out:
//                      no sector is read or written, a waiting vendor data phase is dropped
//                      (repeatable)
//   check-sense=K/AA/QQ  the sense of check-at: sense key K (1-F), ASC AA and ASCQ QQ, in
//                      hexadecimal. Default 3/11/00 (MEDIUM ERROR, unrecovered read error), for
//                      writes as well
//   disappear-after=N  the drive answers its first N transfers (counted as for fail-transfer),
//                      then is gone for good, as a drive pulled mid-run: later transfers and
//                      ready checks fail with ENODEV, opens with ENOENT (the USB tree still
//                      lists it). A format of a rom-a drive takes some 40000 transfers
//   vanish-open=N      the next N opens fail with ENOENT, then the drive reappears
//   vanish-ready=N     the next N ready checks fail with ENODEV, then the drive reappears
//   not-ready=N        the next N ready checks answer NOT READY (EBUSY)
//   busy-reads=N       after each mailbox step, gulLLFtrans[0] still reads non-zero N times
//   bridge=none|gl3310|generic
//                      the USB-to-SATA bridge in front of the drive (see SimBridge.h). Default
//                      none: a plain bridge that passes every CDB to the drive
//   reset-ready=N      after the bridge power-cycles the drive, the drive is away (transfers
//                      fail with ENODEV) until N ready checks have failed with ENODEV; default 2
//
// The flash and the LLF firmware (SimNandPlan.h, SimLlfFirmware.h). A position BE:x names a CE
// with x = 2 x CE + channel; a block is counted from the start of the CE.
//   be=N chip=N word=0|1 dies=N blocks-per-die=N
//                      flash geometry: back ends (1-2), CEs per channel (1-4), both channels
//                      populated, dies per CE (0-8; 0 makes step 0x04 report no die), blocks per
//                      die. Default 2, 4, 1, 2, 4152 (examples/Param/Flash_SIM.ini)
//   ce-per-pkg=N       CEs per package reported by step 0x04 (default 2)
//   preserve-groups=N  DramPreserveGroupNum reported by steps 0x04 and 0x08 (default 32)
//   flash-id=HHHHHHHHHH  the five flash ID bytes of every position (default 5A3C989276)
//   interface-bit=0|1  bit 1 of controller word 0xFFFCE0F8 (default 0, matching RunTimeAttr 0)
//   bad-rate=P         chance of a factory bad block, per block, by seed (default 0.004)
//   odbt=none|built    none: factory-fresh flash; built: every CE already carries its ODBT, as
//                      after one format (default none)
//   defects=BE:x:N     N more factory bad blocks on that CE, by seed (repeatable)
//   bad-block=BE:x:B   block B of that CE carries a factory bad-block mark (repeatable)
//   reset-fail=BE:CE   step 0x0D for that BE reports CE as failed (repeatable)
//   wrong-id=BE:x      that position answers a different flash ID (repeatable)
//   odbt-retry=N       the first N ODBT reads (step 0x17) answer status 0x28
//   odbt-tag=BE:x:T    the ODBT of that CE carries tag T instead of the drive's (repeatable)
//   hang-step=N        step N never completes: gulLLFtrans[0] keeps the step word (repeatable)
//   erase-fail=BE:x:B  erasing block B fails: the block turns bad and the data phase of the
//                      step word that asked for the erase fails with EIO (repeatable)
//   program-fail=BE:x:B  programming block B fails: it turns bad; an ODBT program there
//                      (step 0x19) answers 0 (repeatable)
//   ddr-init=pass|fail step 0x01 answers 0 (not initialised) when fail
//   dram-check=pass|fail  step 0x02 answers 0 (bad DRAM) when fail
//   dram-flip=ADDR[:BIT]  a memory cell that does not hold its data: host reads of the byte at
//                      ADDR return bit BIT (default 0) flipped (repeatable)
//
// The system area (SimLlfFirmware.h, SimLlfFirmwareSystemStore.h):
//   sblock=pass|fail   fail: step 0x1B finds no good block for the S block (answers 1)
//   no-group=BANK:LOW:HIGH
//                      step 0x1C for that bank places no system group and answers
//                      LOW | HIGH << 16 (each 0-0xFFFF; the counts of bad groups of channel 0 and
//                      channel 1 the firmware reports on its own); LOW 1 with HIGH 0 would read as
//                      "placed" and is refused (repeatable)
//   sysarea-result=N   step 0x22 writes nothing and answers N (non-zero)
//   selftest-result=N  step 0x23 writes nothing and answers N (non-zero)
//   page-fail=AREA:COPY
//                      programming a page of that copy (0 or 1) of the area (sblock, para or
//                      code) fails: steps 0x47/0x48 answer 1 for it, step 0x22 answers 0x48
//                      (repeatable)
//
// What the engineering tools find (SimLlfFirmwareTool.h). A drive never formatted has no S block
// and, unless odbt=built, no ODBT.
//   sblock-search=none|found
//                      none: step 0x41 answers 0x0100 ("no S block") although the drive has one
//   odbt-missing=BE:x  the ODBT search (step 0x15) of that CE finds nothing (repeatable)
//   odbt-no-self=BE:x  the ODBT image of that CE (steps 0x17, 0x36) does not list the ODBT block
//                      itself (repeatable)
//   new-defect=BE:x:B  block B is a defect found since the format: the CE's ODBT block has a
//                      merged table in page 1 (page 0 unchanged), and step 0x17 in the tools'
//                      form answers page 1, loop 1 (repeatable)
//   later-bad=BE:x:B   block B went bad after the format: its group is set in the later-bad
//                      bitmap of step 0x4D (repeatable)
//   read-fail=BE:x:B:P page P of block B fails to read: step 0x36 answers 0, ECC status 0x1F,
//                      0x48 error bits (repeatable)
//   runtime-busy=N|always
//                      step 0x4D answers not ready (1) the first N times, or always
//   sft-result=ERR:SUB the result record of the self test the drive runs after a passed format
//                      in self-test mode (default 0:0, a pass)
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/SimNandPlan.h"

namespace nalor::sim {

enum class SimRomKind : uint8_t { A, B };
enum class SimPlainMode0 : uint8_t { Answer, Garbage, Fail };
enum class SimBridgeKind : uint8_t { None, Gl3310, Generic };

// A byte of controller memory whose reads come back with the mask's bits flipped.
struct SimBitFlip {
    uint32_t address = 0;
    uint8_t mask = 1;
};

struct SimFaultPlan {
    std::vector<uint64_t> failTransfers;
    double failRate = 0.0;
    std::bitset<256> failCdb;
    std::bitset<256> failOpcode;
    std::bitset<256> checkOpcode;
    std::vector<uint64_t> checkTransfers;  // check-at, counted over READ(10)/WRITE(10)
    uint8_t checkKey = 0x03;
    uint8_t checkAsc = 0x11;
    uint8_t checkAscq = 0x00;
    uint64_t disappearAfter = 0;  // 0: never
    uint32_t vanishOpens = 0;
    uint32_t vanishReadyChecks = 0;
    uint32_t notReadyChecks = 0;
    uint32_t busyReads = 0;
    uint32_t latencyUs = 0;
    std::vector<SimBitFlip> bitFlips;
};

// Failures of the system-area steps, chosen by the keys above.
enum class SimSystemPart : uint8_t { SBlock, Para, Code };
struct SimSystemFaultPlan {
    struct NoGroup {
        uint32_t bank = 0;
        uint16_t low = 0, high = 0;
    };
    struct PageFail {
        SimSystemPart part = SimSystemPart::SBlock;
        uint8_t copy = 0;
    };
    bool noSBlock = false;
    std::vector<NoGroup> noGroups;
    uint32_t systemAreaResult = 0;
    uint32_t selfTestResult = 0;
    std::vector<PageFail> pageFails;
};

struct SimProfile {
    std::string name = "rom-a";
    SimRomKind kind = SimRomKind::A;
    uint32_t romVersion = 0x161E0D3C;
    uint32_t fwInfo1 = 0;
    uint32_t ramCodeVersion = 0;
    uint32_t mailboxIndex = 0x33;
    uint64_t capacitySectors = 250069680;  // a 128 GB drive
    uint32_t memoryMib = 256;
    uint64_t seed = 1;
    SimPlainMode0 plainMode0 = SimPlainMode0::Answer;
    std::array<uint8_t, 512> flashIds{};  // answer of mode 3 (Read ID)
    SimBridgeKind bridge = SimBridgeKind::None;
    uint32_t resetReadyChecks = 2;
    SimFaultPlan faults;
    SimNandPlan nand;
    SimSystemFaultPlan system;
};

SimProfile SimProfileRomA();
SimProfile SimProfileRomB();

// Parses the textual form above. On failure returns false with a one-line reason in error
// and leaves out unchanged.
bool ParseSimProfile(std::string_view text, SimProfile& out, std::string& error);

}  // namespace nalor::sim
