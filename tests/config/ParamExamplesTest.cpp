/*
 * Loads the sample flash and DRAM parameter files from the source tree into one image and geometry
 * list. It then checks the resulting geometry fields and that every geometry code was recorded. It
 * also checks the flash ID bytes and the part names looked up from the unique IDs stored in the
 * image.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/ParamFile.h"
#include "llf/ParamLoad.h"
#include "config/PartNames.h"
#include "platform/UiPort.h"
#include "llf/PortSlot.h"

namespace nalor {
namespace {

// The shipped sample files describe the simulated drive; the simulator's defaults match them.
TEST(ParamExamples, SimFlashAndDramFilesLoad) {
    const std::string folder = std::string(NALOR_SOURCE_DIR) + "/examples/Param/";
    // Both loaders share this slot, image and recording UI. An empty message list afterwards means
    // neither loader reported a format error.
    PortSlot slot = MakeInitialSlot(0);
    ParamBlock image;
    GeometryList geometry;
    RecordingUi ui;
    ASSERT_TRUE(LoadFlashParamFile(folder + "Flash_SIM.ini", slot, image, geometry, ui));
    ASSERT_TRUE(LoadDramParamFile(folder + "Dram_SIM_64MB.ini", slot, image, ui));
    EXPECT_TRUE(ui.messages().empty());

    FlashGeometry g;
    geometry.applyTo(g);
    EXPECT_EQ(g.IOBus16, 0);
    EXPECT_EQ(g.BENum, 2);
    EXPECT_EQ(g.Chip, 4);
    EXPECT_EQ(g.Word, 1);
    EXPECT_EQ(g.DieLimit, 2);
    EXPECT_EQ(g.CEperPkg, 2);
    EXPECT_EQ(g.MPFactor, 1);
    EXPECT_EQ(g.PhyBlksPerDie, 4152);
    // The per-chip block count is checked as the product of die limit and per-die count rather
    // than as a literal.
    EXPECT_EQ(g.PhyBlksPerChip, g.DieLimit * g.PhyBlksPerDie);
    EXPECT_EQ(g.GangNum, 256);
    // 1 << GangSizeShift is halved, and halved again for a 16-bit word. With Word = 1 the result
    // of 16384 means GangSizeShift is 16.
    EXPECT_EQ((1u << g.GangSizeShift) / 2 / (g.Word ? 2 : 1), 16384u);  // page size
    EXPECT_EQ(g.BankNum, 8);
    EXPECT_EQ(g.ReplaceMode, 0);
    EXPECT_EQ(g.RunTimeAttr, 0);
    for (uint8_t code = 1; code <= kGeometryCodeCount; ++code) {
        EXPECT_TRUE(geometry.has(code)) << int(code);
    }

    const uint8_t flashId[8] = {0x5A, 0x3C, 0x98, 0x92, 0x76, 0x51, 0x00, 0x00};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(image.bytes[0x1F0 + i], flashId[i]);
    // The 2-byte unique ID at kFlashUniqueOffset selects the part name, which carries a bus-width
    // suffix and a trailing newline.
    EXPECT_EQ(FlashPartName(uint16_t(image.get(kFlashUniqueOffset, 2))).fileName, "Fls_FD64G08UCT1-0B_x8\n");
    // 1012 is 0x3F4, where the DRAM table's DRAM_ACTUAL_SIZE row writes. 1010 is 0x3F2, its
    // DRAM_INI_UNIQUE row.
    EXPECT_EQ(image.bytes[1012], 64);
    EXPECT_EQ(DramPartName(uint16_t(image.get(1010, 2))).fileName, "Dram_Samsung_64MB\n");
}

}  // namespace
}  // namespace nalor
