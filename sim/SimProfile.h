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
//   vanish-open=N      the next N opens fail with ENOENT, then the drive reappears
//   vanish-ready=N     the next N ready checks fail with ENODEV, then the drive reappears
//   not-ready=N        the next N ready checks answer NOT READY (EBUSY)
//   busy-reads=N       after each mailbox step, gulLLFtrans[0] still reads non-zero N times
//   bridge=none|gl3310|generic
//                      the USB-to-SATA bridge in front of the drive (see SimBridge.h). Default
//                      none: a plain bridge that passes every CDB to the drive
//   reset-ready=N      after the bridge power-cycles the drive, the drive is away (transfers
//                      fail with ENODEV) until N ready checks have failed with ENODEV; default 2
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nalor::sim {

enum class SimRomKind : uint8_t { A, B };
enum class SimPlainMode0 : uint8_t { Answer, Garbage, Fail };
enum class SimBridgeKind : uint8_t { None, Gl3310, Generic };

struct SimFaultPlan {
    std::vector<uint64_t> failTransfers;
    double failRate = 0.0;
    std::bitset<256> failCdb;
    std::bitset<256> failOpcode;
    std::bitset<256> checkOpcode;
    uint32_t vanishOpens = 0;
    uint32_t vanishReadyChecks = 0;
    uint32_t notReadyChecks = 0;
    uint32_t busyReads = 0;
    uint32_t latencyUs = 0;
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
};

SimProfile SimProfileRomA();
SimProfile SimProfileRomB();

// Parses the textual form above. On failure returns false with a one-line reason in error
// and leaves out unchanged.
bool ParseSimProfile(std::string_view text, SimProfile& out, std::string& error);

}  // namespace nalor::sim
