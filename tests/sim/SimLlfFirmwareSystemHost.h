#pragma once
// The system-area steps of the simulated LLF firmware as the station sends them, on a flash
// without factory defects unless the profile adds some.
#include <array>
#include <string>
#include <vector>

#include "SimLlfFirmwareHost.h"

namespace nalor::sim::test {

class SystemHost : public LlfHost {
public:
    explicit SystemHost(const std::string& extra = "") : LlfHost("rom-a,bad-rate=0" + extra) {}

    // Writes bytes (a multiple of 512) to controller memory, one sector per command.
    void writeBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
        for (size_t done = 0; done < bytes.size(); done += 512) {
            Sector s{};
            std::copy_n(bytes.begin() + std::ptrdiff_t(done), 512, s.begin());
            ASSERT_EQ(host.writeMemory(address + uint32_t(done), s, 1), 0);
        }
    }
    // The parameter block in host order, and back.
    std::vector<uint8_t> paramBlock() { return readReversed(kSimOwnParamBlock, 1024); }
    void setParamBlock(std::vector<uint8_t> image) {
        ReverseWords(image.data(), image.size());
        writeBytes(kSimOwnParamBlock, image);
    }

    // Steps 0x1B, 0x1C for every bank (erasing) and 0x1F: the placement of a run.
    void place(uint32_t banks = 16) {
        ASSERT_EQ(step(0x1B), 0u);
        for (uint32_t k = 0; k < banks; ++k) ASSERT_EQ(step(0x1C | k << 8 | 1u << 16, 0x1234), 1u) << k;
        ASSERT_EQ(step(0x1F | 0x1234u << 8), 0u);
    }
    SimSystemStore system() {
        SimSystemStore copy;
        inspect([&](SimLlfFirmware& f) { copy = f.systemArea(); });
        return copy;
    }
    bool sBlock(std::array<uint8_t, 1024>& out) {
        bool found = false;
        inspect([&](SimLlfFirmware& f) { found = f.readSBlock(out); });
        return found;
    }
    // A stored system page of the system CE, or an empty page with area 0.
    SimSystemPage page(uint32_t block, uint32_t pageNumber) {
        SimSystemPage copy;
        inspect([&](SimLlfFirmware& f) {
            if (const SimSystemPage* p = f.systemArea().find(f.nand(), f.nand().ceIndex(0, 0), block, pageNumber))
                copy = *p;
        });
        return copy;
    }
    // Steps 0x47/0x48: program one page.
    uint32_t program(uint32_t code, uint32_t block, uint32_t pageNumber, uint32_t sectors, uint32_t area,
                     uint32_t address, uint32_t be = 0, uint32_t ce = 0) {
        return step(code | be << 8 | ce << 16 | 22u << 24, block | pageNumber << 16 | sectors << 24, area, address);
    }
};

}  // namespace nalor::sim::test
