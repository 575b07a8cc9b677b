#pragma once
// Drives the simulated LLF firmware the way the station does: ROM A vendor commands that write
// the mailbox words ([3], [2], [1], then the step word) and read controller memory.
#include <string>
#include <vector>

#include "SimHost.h"
#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"

namespace nalor::sim::test {

inline SimProfile LlfProfile(const std::string& text) {
    SimProfile profile;
    std::string error;
    EXPECT_TRUE(ParseSimProfile(text, profile, error)) << error;
    return profile;
}

class LlfHost {
public:
    static constexpr uint32_t kMailbox = 0xFFF60000 + 4 * 0x33;

    explicit LlfHost(const std::string& profile = "rom-a") : host(LlfProfile(profile)) { host.unlock(); }

    int setWord(int i, uint32_t value) { return host.writeMemory(kMailbox + 4 * uint32_t(i), WordSector(value), 0); }
    uint32_t word(int i) { return host.readWord(kMailbox + 4 * uint32_t(i)); }

    // Writes the parameter words that are given, then the step word; the transfer's result.
    int send(uint32_t stepWord, int64_t p1 = -1, int64_t p2 = -1, int64_t p3 = -1) {
        for (auto [i, p] : {std::pair{3, p3}, std::pair{2, p2}, std::pair{1, p1}}) {
            if (p >= 0) {
                EXPECT_EQ(setWord(i, uint32_t(p)), 0);
            }
        }
        return setWord(0, stepWord);
    }
    // A step that must finish at once: its result word.
    uint32_t step(uint32_t stepWord, int64_t p1 = -1, int64_t p2 = -1, int64_t p3 = -1) {
        EXPECT_EQ(send(stepWord, p1, p2, p3), 0);
        EXPECT_EQ(word(0), 0u) << "step 0x" << std::hex << stepWord << " did not finish";
        return word(3);
    }
    static uint32_t At(uint32_t step, int be, int x) { return step | uint32_t(be) << 8 | uint32_t(x) << 16; }

    // length bytes of controller memory through Read Memory Sram, in controller word order.
    std::vector<uint8_t> read(uint32_t address, size_t length) {
        std::vector<uint8_t> out;
        for (size_t done = 0; done < length; done += 512) {
            Sector reply{};
            EXPECT_EQ(host.writeSector(kCmdLba, CommandSector(0xED, address + uint32_t(done), 1, 1)), 0);
            EXPECT_EQ(host.read(kCmdLba, reply.data(), 512), 0);
            out.insert(out.end(), reply.begin(), reply.end());
        }
        out.resize(length);
        return out;
    }
    // The same, with every 4-byte group reversed as the host does for byte-oriented tables.
    std::vector<uint8_t> readReversed(uint32_t address, size_t length) {
        std::vector<uint8_t> bytes = read(address, length);
        ReverseWords(bytes.data(), bytes.size());
        return bytes;
    }

    // Looks at the firmware behind the protocol's back.
    template <typename Fn>
    void inspect(Fn&& fn) {
        host.drive().withFirmware([&](SimFirmware& firmware, SimFirmwareContext&) {
            auto* llf = dynamic_cast<SimLlfFirmware*>(&firmware);
            ASSERT_NE(llf, nullptr);
            fn(*llf);
        });
    }
    uint32_t badBlocks(int be, int x) {
        uint32_t n = 0;
        inspect([&](SimLlfFirmware& f) {
            int ce = f.nand().ceIndex(be, x);
            for (uint32_t b = 0; b < f.nand().blocksPerCe(); ++b) n += f.nand().isBad(ce, b);
        });
        return n;
    }

    SimHost host;
};

}  // namespace nalor::sim::test
