#pragma once
// Controller addresses and answers of the simulated firmware's engineering-tool steps.
//
//   0x80090000  defect list of the CE scanned last (steps 0x18, 0x4B): 512 big-endian 16-bit
//               words in controller word order, word 0 the count, the blocks from word 1 on,
//               then 0xFFFF
//   0x800A0000  page data of steps 0x36 and 0x37, the ODBT table of steps 0x34 and 0x35
//   0x800B0000  status word of the page step 0x36 read last: its area word (0x03FFFFFE S block,
//               0x03FFFFFD parameter group, 0x03FFFFFA code group, 0x03FFFFFB ODBT table,
//               0x03FFFFFF other data, 0xFFFFFFFF erased)
//   0x80800000  where the host puts the 512 header bytes of step 0x4C
//   0x80801000  run-time descriptor of step 0x4D: words 0/1 erase-count table address and
//               length, words 4/5 later-bad bitmap address and length, little-endian
//   0x80810000  later-bad bitmap, 0x80900000 erase-count table
//   0xFFFC9028  flash status of the last erase or program (0xE0 pass, 0xE1 fail)
//   0xFFFC9034  corrected bits of the last page read, 0xFFFC9038 its ECC status (0 good)
//   0xFFFC9044  bits 24-26: log2 of the sectors per page; 0xFFFC9090 bits 0-2: BCH index
//   0xFFFCB000  BE information of BE 0 (1024 bytes; 0xFFFCB090 is its BCH word),
//   0xFFFCC000  that of the other BEs
#include <cstdint>

namespace nalor::sim {

inline constexpr uint32_t kSimDefectList = 0x80090000;
inline constexpr uint32_t kSimPageData = 0x800A0000;
inline constexpr uint32_t kSimPageStatus = 0x800B0000;
inline constexpr uint32_t kSimRuntimeHeader = 0x80800000;
inline constexpr uint32_t kSimRuntimeDescriptor = 0x80801000;
inline constexpr uint32_t kSimLaterBadMap = 0x80810000;
inline constexpr uint32_t kSimEraseCountTable = 0x80900000;
inline constexpr uint32_t kSimRegFlashStatus = 0xFFFC9028;
inline constexpr uint32_t kSimRegCorrectedBits = 0xFFFC9034;
inline constexpr uint32_t kSimRegEccStatus = 0xFFFC9038;
inline constexpr uint32_t kSimRegSectorShift = 0xFFFC9044;
inline constexpr uint32_t kSimRegBch = 0xFFFC9090;
inline constexpr uint32_t kSimBeInfo0 = 0xFFFCB000;
inline constexpr uint32_t kSimBeInfo1 = 0xFFFCC000;
inline constexpr uint32_t kSimBeInfoBytes = 1024;

inline constexpr uint32_t kSimAreaOdbt = 0x03FFFFFB;
inline constexpr uint32_t kSimAreaData = 0x03FFFFFF;
inline constexpr uint32_t kSimAreaErased = 0xFFFFFFFF;
inline constexpr uint8_t kSimFlashPass = 0xE0;
inline constexpr uint8_t kSimFlashFail = 0xE1;
inline constexpr uint32_t kSimEccUncorrectable = 0x1F;
inline constexpr uint32_t kSimFailedBits = 0x48;

inline constexpr uint32_t kSimNoSBlock = 0x0100;   // step 0x41: no S block
inline constexpr uint32_t kSimRunOdbtWindow = 64;  // the LLF run's ODBT search window
inline constexpr uint32_t kSimNewDefectPage = 1;   // page of the merged ODBT table
inline constexpr uint32_t kSimNewDefectLoop = 1;   // self-test loop that found them
inline constexpr uint32_t kSimSelfTestPage = 7;    // S block page of the self-test result

}  // namespace nalor::sim
