/*
 * Checks ParamBlock, a byte image of 1024 bytes whose fields are written and read big-endian by
 * offset and width. It also checks that put refuses fields that run past the end or have an
 * unsupported width. Finally, reverseWords together with ControllerOffset must put each field
 * where a little-endian reader finds it.
 */
#include <gtest/gtest.h>

#include "config/ParamBlock.h"
#include "platform/Bytes.h"

namespace nalor {
namespace {

TEST(ParamBlock, FieldsAreBigEndianAndKeepTheirWidth) {
    ParamBlock b;
    EXPECT_TRUE(b.put(0x1C, 4, 0x12345678));
    EXPECT_EQ(b.bytes[0x1C], 0x12);
    EXPECT_EQ(b.bytes[0x1F], 0x78);
    EXPECT_TRUE(b.put(0x12C, 2, 0x12345));  // wider than the field: the low 16 bits
    EXPECT_EQ(b.bytes[0x12C], 0x23);
    EXPECT_EQ(b.bytes[0x12D], 0x45);
    // A one-byte field keeps only 0xFF of 0x1FF and leaves its neighbours at 0x118 and 0x11A at
    // zero.
    EXPECT_TRUE(b.put(0x119, 1, 0x1FF));
    EXPECT_EQ(b.bytes[0x119], 0xFF);
    EXPECT_EQ(b.bytes[0x118], 0);
    EXPECT_EQ(b.bytes[0x11A], 0);
    EXPECT_EQ(b.get(0x1C, 4), 0x12345678u);
    EXPECT_EQ(b.get(0x12C, 2), 0x2345u);
}

TEST(ParamBlock, FieldsOutsideTheBlockAreRefused) {
    ParamBlock b;
    // 1020 + 4 ends exactly at byte 1024, the last 4-byte field that fits. 1021 and 1023 each
    // spill over the end, size_t(-1) is the largest possible offset, and width 3 is refused even
    // though it would fit.
    EXPECT_TRUE(b.put(1020, 4, 0xFFFFFFFF));
    EXPECT_FALSE(b.put(1021, 4, 1));
    EXPECT_FALSE(b.put(1023, 2, 1));
    EXPECT_FALSE(b.put(size_t(-1), 1, 1));
    EXPECT_FALSE(b.put(0, 3, 1));
    // An out-of-range get returns 0 even though bytes 1021 to 1023 hold 0xFF from the first put.
    EXPECT_EQ(b.get(1021, 4), 0u);
    EXPECT_EQ(b.get(1020, 4), 0xFFFFFFFFu);
}

// The controller reads the reversed block's words little-endian at ControllerOffset.
TEST(ParamBlock, ReversalGivesTheControllerLayout) {
    ParamBlock b;
    b.put(0x1C, 4, 0x12345678);
    b.put(0x12C, 2, 0x100);
    b.put(0x119, 1, 4);
    // After reversal a word-aligned 4-byte field stays at its offset but reads little-endian. A
    // 2-byte field moves to the other half of its word (0x12C to 0x12E), and a byte moves to its
    // mirror place in the word (0x119 to 0x11A).
    b.reverseWords();
    EXPECT_EQ(ControllerOffset(0x1C, 4), 0x1Cu);
    EXPECT_EQ(GetLe32(&b.bytes[0x1C]), 0x12345678u);
    EXPECT_EQ(ControllerOffset(0x12C, 2), 0x12Eu);
    EXPECT_EQ(GetLe16(&b.bytes[0x12E]), 0x100u);
    EXPECT_EQ(ControllerOffset(0x119, 1), 0x11Au);
    EXPECT_EQ(b.bytes[0x11A], 4);
    // Reversing twice restores the big-endian layout, so get reads the original values again.
    b.reverseWords();
    EXPECT_EQ(b.get(0x1C, 4), 0x12345678u);
    EXPECT_EQ(b.get(0x12C, 2), 0x100u);
}

}  // namespace
}  // namespace nalor
