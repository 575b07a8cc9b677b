#pragma once
// The system area of a simulated drive as its LLF firmware keeps it in flash.
//
// Where: the system area lives on the CE at BE 0, x 0. Step 0x1B places the S block in two
// good blocks of it (sBlocks), step 0x1C a system group in every bank; bank 0's groups hold
// the parameter and code groups (groups: parameter 0, code 0, parameter 1, code 1; a group's
// number is the block number of its channel-0 unit, counted from the start of the CE).
//
// How: a system page is programmed as a whole page of a gang (up to 255 sectors), so it may be
// larger than one NAND page. The NAND model (SimNand) programs the page at the same block and
// page number, which applies its bad blocks and program faults and holds the page's first bytes;
// this store keeps the whole page with its area word (0x03FFFFFE S block, 0x03FFFFFD parameter
// group, 0x03FFFFFA code group). A stored page counts only while the NAND still holds that page
// with the same first bytes, so an erase of the block drops it.
//
// The S block's parameter block (1024 bytes in controller word order, with the ATA model name,
// serial number and firmware revision at image offsets 404, 444 and 464) is the page
// paramPage of either S block copy. The drive state file keeps this store (SimDriveState.h).
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/SimDriveStateBytes.h"
#include "sim/SimNand.h"

namespace nalor::sim {

inline constexpr uint32_t kSimAreaSBlock = 0x03FFFFFE;
inline constexpr uint32_t kSimAreaParaGroup = 0x03FFFFFD;
inline constexpr uint32_t kSimAreaCodeGroup = 0x03FFFFFA;

struct SimSystemPage {
    uint32_t area = 0;
    std::vector<uint8_t> data;
};

class SimSystemStore {
public:
    static constexpr size_t kMaxPages = 4096;
    static constexpr size_t kMaxPageBytes = 255 * 512;

    bool placed = false;              // step 0x1B found the S block
    std::array<uint16_t, 2> sBlocks{};
    bool groupsPlaced = false;        // step 0x1C placed bank 0's system group
    std::array<uint16_t, 4> groups{};  // parameter 0, code 0, parameter 1, code 1
    bool hasParamPage = false;
    uint16_t paramPage = 0;

    // Keeps a page the NAND has just programmed. False when the store is full.
    bool put(int ce, uint32_t block, uint32_t page, uint32_t area, const uint8_t* data, size_t length);
    // nullptr unless the NAND still holds the page as it was stored.
    const SimSystemPage* find(const SimNand& nand, int ce, uint32_t block, uint32_t page) const;
    // Drops the pages the NAND no longer holds.
    void prune(const SimNand& nand);
    size_t pageCount() const { return pages_.size(); }

    // State file section; Load replaces out only when the whole section reads well.
    void save(SimStateWriter& out) const;
    static bool Load(SimStateReader& in, const SimNand& nand, SimSystemStore& out, std::string& error);

private:
    static uint64_t Key(int ce, uint32_t block, uint32_t page) {
        return (uint64_t(uint32_t(ce)) << 40) | (uint64_t(block) << 16) | page;
    }
    std::map<uint64_t, SimSystemPage> pages_;
};

}  // namespace nalor::sim
