#pragma once
// A scripted firmware for the ODBT steps: per CE it knows where its ODBT lies, what the ODBT
// reads back (status, tag, image), its defect count entry and what the scan and the rebuild
// answer. It keeps the firmware's per-CE tables in controller memory as a real firmware would.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "sim/SimFirmware.h"

namespace nalor::test {

inline constexpr uint32_t kOdbtTableAddress = 0x80080000;
inline constexpr uint32_t kDefectTableAddress = 0x80080100;
inline constexpr uint32_t kOdbtImageAt = 0x80200000;

struct OdbtCeScript {
    uint16_t odbtBlock = 0;       // 0: the search finds none
    uint16_t placeBlock = 0;      // answer of step 0x16; 0: no good block
    std::deque<uint16_t> readStatus;  // one per step 0x17, then 0
    uint16_t tag = 0x1234;
    uint32_t defectEntry = 0;     // defect count table entry before recording (0: not built)
    uint16_t scanDefects = 0;     // defect count the scan reaches
    uint16_t scanFailure = 0;     // low half of the scan result
    uint32_t rebuildResult = 1;
    std::vector<uint16_t> odbtEntries;  // the defect list of the ODBT image (host order)
    uint16_t trailer = 0xA55A;
    bool badCount = false;        // image count word 0xFFFF
};

struct OdbtScript {
    struct Seen {
        uint32_t step;
        uint32_t param1;
    };
    uint16_t phyBlksPerChip = 4152;
    std::array<std::array<OdbtCeScript, 8>, 4> ces{};
    std::set<uint8_t> hungSteps;
    std::vector<Seen> steps;

    OdbtCeScript& ce(uint32_t be, uint32_t x) { return ces[be][x]; }
    std::vector<Seen> stepsOf(uint8_t code) const {
        std::vector<Seen> out;
        for (const Seen& s : steps)
            if (uint8_t(s.step) == code) out.push_back(s);
        return out;
    }
    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> out;
        for (const Seen& s : steps) out.push_back(uint8_t(s.step));
        return out;
    }
};

class OdbtFirmware final : public sim::SimFirmware {
public:
    explicit OdbtFirmware(std::shared_ptr<OdbtScript> script) : s_(std::move(script)) {}

    void onStep(sim::SimFirmwareContext& c, uint32_t step) override {
        OdbtScript& s = *s_;
        s.steps.push_back({step, c.mailbox(1)});
        const uint8_t code = uint8_t(step);
        const uint32_t be = (step >> 8) & 3, x = (step >> 16) & 7;
        OdbtCeScript& ce = s.ces[be][x];
        const uint32_t entry = 4 * (be * 32 + x);
        const uint16_t none = uint16_t(s.phyBlksPerChip - 64);
        if (!started_) {
            for (uint32_t b = 0; b < 4; ++b)
                for (uint32_t i = 0; i < 8; ++i) c.memory().write32(kDefectTableAddress + 4 * (b * 32 + i), s.ces[b][i].defectEntry);
            started_ = true;
        }
        if (s.hungSteps.count(code)) return;
        uint32_t result = 0;
        switch (code) {
        case 0x15:
            result = ce.odbtBlock ? ce.odbtBlock : none;
            if (ce.odbtBlock) c.memory().write32(kOdbtTableAddress + entry, ce.odbtBlock);
            break;
        case 0x16:
            result = ce.placeBlock ? ce.placeBlock : none;
            if (ce.placeBlock) c.memory().write32(kOdbtTableAddress + entry, ce.placeBlock);
            break;
        case 0x17:
            if (!ce.readStatus.empty()) {
                result = ce.readStatus.front();
                ce.readStatus.pop_front();
            }
            c.setMailbox(2, 0xBEEF0000u | ce.tag);
            putImage(c, ce);
            break;
        case 0x18:
            result = uint32_t(ce.scanDefects) << 16 | ce.scanFailure;
            break;
        case 0x19:
            result = ce.rebuildResult;
            if (result) c.memory().write32(kDefectTableAddress + entry, ce.scanDefects + 1u);
            break;
        default:
            break;
        }
        c.finishStep(result);
    }

private:
    // The image in controller order: every 4-byte group of the host image reversed.
    static void putImage(sim::SimFirmwareContext& c, const OdbtCeScript& ce) {
        std::array<uint8_t, 1024> image{};
        auto put = [&](size_t word, uint16_t value) {
            image[2 * word] = uint8_t(value >> 8);
            image[2 * word + 1] = uint8_t(value);
        };
        put(0, ce.badCount ? 0xFFFF : uint16_t(ce.odbtEntries.size()));
        for (size_t i = 0; i < ce.odbtEntries.size() && i + 1 < 512; ++i) put(i + 1, ce.odbtEntries[i]);
        put(511, ce.trailer);
        for (size_t i = 0; i < image.size(); i += 4) {
            std::swap(image[i], image[i + 3]);
            std::swap(image[i + 1], image[i + 2]);
        }
        c.memory().write(kOdbtImageAt, image.data(), image.size());
    }

    std::shared_ptr<OdbtScript> s_;
    bool started_ = false;
};

}  // namespace nalor::test
