// Whole runs against the simulated firmware, one injected fault per drive profile: each must end
// with its own result code and, where the failure has one, the flash position that failed.
#include <gtest/gtest.h>

#include "LlfTestRig.h"
#include "transport/ResultCodes.h"

namespace nalor::test {
namespace {

constexpr uint32_t kNoLocation = 0xFFFFFFFFu;

struct FaultCase {
    const char* profile;
    int32_t code;
    uint32_t location;
    uint32_t locationMask = 0xFFFFFFFFu;  // defect counts in the high half depend on the seed
};

TEST(LlfProfileFaults, EachInjectedFaultEndsWithItsCodeAndLocation) {
    const FaultCase cases[] = {
        {"rom-a,ddr-init=fail", kErrDdrInit, kNoLocation},
        {"rom-a,dram-check=fail", kErrDramTest, kNoLocation},
        {"rom-a,dram-flip=0x80080000", kErrDramTest, kNoLocation},
        {"rom-a,hang-step=2", kErrFirmware, kNoLocation},
        {"rom-a,dies=0", kErrNoDie, kNoLocation},
        {"rom-a,interface-bit=1", kErrFlashInterface, kNoLocation},
        {"rom-a,reset-fail=1:3", kErrCeReset, 0x0601},
        {"rom-a,wrong-id=0:3", kErrFlashId, kNoLocation},
        // BE 1, x 2 (channel 0 of CE 1): far more defects than 3 % of 2 x 4152 blocks.
        {"rom-a,defects=1:2:400", kErrDefectRatio, 0x0201, 0x0000FFFF},
        // Status 0x28 at levels 3, 2, 1 and 0 on the first CE.
        {"rom-a,odbt=built,odbt-retry=4", kErrOdbtStatus, 0x0000},
        {"rom-a,odbt=built,odbt-tag=0:1:0x1234", kErrOdbtRead, 0x0100},
        {"rom-a,sblock=fail", kErrNoSBlock, 0},
        // 16 banks (2 BEs x 4 CEs x 2 dies); bank 3 is BE 1, and low 3 < high 5 picks x 1.
        {"rom-a,no-group=3:3:5", kErrNoSystemGroup, 0x0101},
        {"rom-a,sysarea-result=0x88", 0x88, kNoLocation},
        {"rom-b,page-fail=sblock:1", kErrSBlockCopy1, 0},
        {"rom-b,page-fail=para:0", kErrParamGroupCopy0, 0},
        {"rom-b,page-fail=code:1", kErrCodeGroupCopy1, 0},
        {"rom-a,rom=0x12345678", kErrNotSupported, kNoLocation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        LlfTestRig rig(c.profile);
        rig.useCodeFile("QZ7150_LLF_AB.bin");
        EXPECT_EQ(rig.run(), 0) << rig.log;
        EXPECT_EQ(rig.slot.errorCode, c.code) << rig.log;
        EXPECT_EQ(rig.slot.errorLocation & c.locationMask, c.location & c.locationMask);
    }
}

TEST(LlfProfileFaults, OdbtStatusRetriedThreeTimesStillPasses) {
    LlfTestRig rig("rom-a,odbt=built,odbt-retry=3");
    rig.useCodeFile("QZ7150_LLF_AB.bin");
    EXPECT_EQ(rig.run(), 1) << rig.log;
    EXPECT_EQ(rig.slot.errorCode, kLlfOk);
}

}  // namespace
}  // namespace nalor::test
