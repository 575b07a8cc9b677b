#pragma once
// The production configuration record: one per station, loaded from a .cfg file and read by
// every port worker. Character fields are NUL-terminated and keep their fixed sizes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace nalor {

inline constexpr size_t kPathSize = 260;
inline constexpr size_t kModelSize = 41;
inline constexpr size_t kFirmVerSize = 9;
inline constexpr size_t kSerialSize = 21;
inline constexpr size_t kPatternCount = 512;

struct ProductionConfig {
    uint8_t codeFileType = 0;  // 0: 524288-byte image, 1: 230001 bytes or more, 2: shorter
    char ownPath[kPathSize] = {};
    char llfPath[kPathSize] = {};          // LLF_PATH
    char llfFileName[kPathSize] = {};      // LLF_FILENAME
    char iniPath[kPathSize] = {};          // INI_PATH
    char iniFileName[kPathSize] = {};      // INI_FILENAME
    char dramIniPath[kPathSize] = {};      // DRAMINI_PATH
    char dramIniFileName[kPathSize] = {};  // DRAMINI_FILENAME
    uint32_t dramSizeMb = 0;               // from the DRAM parameter step, not stored in the file
    uint32_t llfLoadAddr = 0;              // LLF_LOAD_ADDR
    uint32_t llfOpJmpAddr = 0;             // LLF_OP_JMP_ADDR
    uint32_t llfOpInitSdramJmpAddr = 0;    // LLF_OP_INITSDRAM_JMP_ADDR
    uint32_t llfOpJmpAddrNoInit = 0;       // LLF_OP_JMP_ADDR_NO_INIT
    uint32_t scanOdbtOpJmpAddr = 0;        // SCANODBT_OP_JMP_ADDR
    uint32_t llfWriteFunAddr = 0;          // LLF_WRITE_FUN_ADDR
    char model[kModelSize] = {};           // MODEL
    char firmVer[kFirmVerSize] = {};       // FIRM_VER
    char serial[kSerialSize] = {};         // SERIAL: the next serial number to hand out
    char portSerial[16][kSerialSize] = {};
    uint32_t askSerial = 0;                // ASK_SERIAL
    uint32_t incSerial = 0;                // INC_SERIAL
    uint32_t showSerial = 0;               // SHOW_SERIAL: non-zero = hexadecimal serial digits
    uint32_t eraseType = 0;                // ERASE_TYPE: 0 user blocks, 1 all, 2 none
    uint32_t buildOdbt = 0;                // BUILD_ODBT: 2 marks, 3 read/write test
    uint32_t planeMode = 0;                // 1 or 2, written by each run, not stored in the file
    uint32_t loop = 0;                     // LOOP
    uint32_t defectLimit = 0;              // DEFECT_LIMIT
    uint32_t eccThreshold = 0;             // ECC_THRESHOLD
    uint32_t addDefect = 0;                // ADD_DEFECT
    uint16_t totalDefect = 0;              // TOTAL_DEFECT
    uint8_t productionInfo = 0;            // 1 in production-information mode
    uint32_t testMode = 0;                 // TEST_MODE
    std::array<uint8_t, kPatternCount> testPatterns{};  // TEST_PATTERNn, ended by a 0 byte
    char patFile1[kPathSize] = {};         // PAT_FILE1
    char sortIniPath[kPathSize] = {};      // SORTINI_PATH
    char sortIniFileName[kPathSize] = {};  // SORTINI_FILENAME
    uint32_t useFpga = 0;                  // USE_FPGA
};

}  // namespace nalor
