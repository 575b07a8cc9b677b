#pragma once
// Stage 6 of the LLF run driven on its own: a simulated drive with a scripted firmware that
// proposes a parameter block on step 0x1E (with the system-area block numbers and an SLC table),
// answers the capacity step and records every page program request.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LlfTestRig.h"
#include "config/FlashGeometry.h"
#include "llf/LlfRun.h"
#include "llf/RomBSystemArea.h"
#include "platform/Bytes.h"

namespace nalor {

struct LlfSystemAreaAccess {
    static bool stage(LlfRun& run) { return run.systemAreaStage(); }
    static void setUp(LlfRun& run, const FlashGeometry& geometry, uint32_t eraseType, bool skip, uint16_t odbtTag,
                      uint32_t planeMode, uint32_t ramCodeVersion) {
        run.geometry_ = geometry;
        run.eraseType_ = eraseType;
        run.skipToSystemArea_ = skip;
        run.odbtTag_ = odbtTag;
        run.config_.planeMode = planeMode;
        run.ramCodeVersion_ = ramCodeVersion;
        run.success_ = true;
    }
    static bool succeeded(const LlfRun& run) { return run.success_; }
};

namespace test {

// What the firmware proposes at 0x80400000: the system-area block numbers, and an SLC table.
struct ProposedBlock {
    std::array<uint16_t, 2> sBlocks{0x0010, 0x0011};
    std::array<uint16_t, 4> groups{0x0100, 0x0200, 0x0101, 0x0201};  // para 0, code 0, para 1, code 1
    std::array<uint8_t, 64> slcTable{};
};

inline std::vector<uint8_t> ControllerOrderBlock(const ProposedBlock& proposed) {
    std::vector<uint8_t> image(1024, 0);
    PutBe16(&image[220], proposed.sBlocks[0]);
    PutBe16(&image[222], proposed.sBlocks[1]);
    PutBe16(&image[224], proposed.groups[0]);
    PutBe16(&image[228], proposed.groups[1]);
    PutBe16(&image[232], proposed.groups[2]);
    PutBe16(&image[236], proposed.groups[3]);
    std::copy(proposed.slcTable.begin(), proposed.slcTable.end(), image.begin() + 928);
    ReverseWords(image.data(), image.size());
    return image;
}

// One page program request as the firmware saw it in the mailbox.
inline PageProgram DecodePageRequest(sim::SimFirmwareContext& context, uint32_t stepWord) {
    PageProgram p;
    p.step = uint8_t(stepWord);
    p.be = uint8_t(stepWord >> 8);
    p.ce = uint8_t(stepWord >> 16);
    p.ecc = uint8_t(stepWord >> 24);
    const uint32_t location = context.mailbox(1);
    p.block = uint16_t(location);
    p.page = uint8_t(location >> 16);
    p.sectors = uint8_t(location >> 24);
    p.area = context.mailbox(2);
    p.address = context.mailbox(3);
    return p;
}

class SystemAreaRig {
public:
    explicit SystemAreaRig(const std::string& profile = "rom-a") : rig(profile) {
        const bool romB = profile.rfind("rom-b", 0) == 0;
        const uint32_t rom = romB ? kRomB : kRomA;
        rig.slot.romVersion = rom;
        rig.station.controller.selectMailbox(rom);
        rig.station.controller.setIdentifiedRomOnce(rom);
        rig.useCodeFile(romB ? "QZ7150_LLF_AB.bin" : "QZ7150_LLF_A.bin");
        rig.config.serial[0] = '\0';
        rig.config.askSerial = 0;
        rig.config.testMode = 0;
        firmware = &rig.installFirmware<ScriptedFirmware>();
        firmware->hook = [this](sim::SimFirmwareContext& context, uint32_t stepWord) { onStep(context, stepWord); };
        firmware->results[0x1B] = 0;
        firmware->results[0x1C] = 1;
        firmware->results[0x22] = 0;
        firmware->results[0x23] = 0;
        firmware->results[0x25] = 2048;
        firmware->results[0x47] = 0;
        firmware->results[0x48] = 0;
        for (size_t i = 0; i < proposed.slcTable.size(); ++i) proposed.slcTable[i] = uint8_t(i);

        // Two BEs, two CEs per channel, one die: four banks; 16 KB pages.
        geometry.BENum = 2;
        geometry.Chip = 2;
        geometry.Word = 1;
        geometry.DieLimit = 1;
        geometry.BankNum = 4;
        geometry.GroupNum = 100;
        geometry.GangSizeShift = 14;
        geometry.BufSplitNum = 16;
        geometry.GroupPreserveNum = 5;
    }

    // Runs stage 6 alone; true when it left the run successful.
    bool runStage(bool skip = false) {
        run = std::make_unique<LlfRun>(rig.env, rig.slot, rig.config, rig.log);
        LlfSystemAreaAccess::setUp(*run, geometry, eraseType, skip, odbtTag, planeMode, 0x52A010E6);
        rig.slot.errorCode = 0;
        rig.slot.errorLocation = kNoErrorLocation;
        const bool passed = LlfSystemAreaAccess::stage(*run);
        EXPECT_EQ(passed, LlfSystemAreaAccess::succeeded(*run));
        return passed;
    }

    // Step codes in the order the firmware saw them.
    std::vector<uint8_t> stepCodes() const {
        std::vector<uint8_t> codes;
        for (uint32_t word : firmware->steps) codes.push_back(uint8_t(word));
        return codes;
    }
    std::vector<uint32_t> stepWords(uint8_t code) const {
        std::vector<uint32_t> words;
        for (uint32_t word : firmware->steps)
            if (uint8_t(word) == code) words.push_back(word);
        return words;
    }
    bool logHas(const std::string& text) const { return rig.log.find(text) != std::string::npos; }

    test::LlfTestRig rig;
    ScriptedFirmware* firmware = nullptr;
    ProposedBlock proposed;
    FlashGeometry geometry;
    uint32_t eraseType = 0;
    uint16_t odbtTag = 0x1234;
    uint32_t planeMode = 1;
    std::unique_ptr<LlfRun> run;

    std::vector<uint32_t> groupParameterWords;  // gulLLFtrans[1] at every step 0x1C
    std::vector<PageProgram> pages;             // every step 0x47 and 0x48
    // Called for every step before the scripted result is given; may change results.
    std::function<void(sim::SimFirmwareContext&, uint32_t)> extraHook;

private:
    void onStep(sim::SimFirmwareContext& context, uint32_t stepWord) {
        const uint8_t code = uint8_t(stepWord);
        if (code == 0x1C) groupParameterWords.push_back(context.mailbox(1));
        if (code == 0x1E) {
            const std::vector<uint8_t> block = ControllerOrderBlock(proposed);
            context.memory().write(kParamBlockAddress, block.data(), block.size());
        }
        if (code == 0x47 || code == 0x48) pages.push_back(DecodePageRequest(context, stepWord));
        if (extraHook) extraHook(context, stepWord);
    }
};

}  // namespace test
}  // namespace nalor
