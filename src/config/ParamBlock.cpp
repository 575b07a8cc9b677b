/*
 * Gives field access to the parameter image: put and get check each field against the block, and
 * ControllerOffset maps a field to its place in the reversed controller copy.
 */
#include "config/ParamBlock.h"

#include "platform/Bytes.h"

namespace nalor {

namespace {

bool ValidField(size_t offset, unsigned width) {
    // Written as offset <= size - width so the sum cannot wrap; offset 1022 with width 4 is
    // rejected.
    return (width == 1 || width == 2 || width == 4) && offset <= kParamBlockSize - width;
}

}  // namespace

bool ParamBlock::put(size_t offset, unsigned width, uint32_t value) {
    if (!ValidField(offset, width)) return false;
    uint8_t* p = bytes.data() + offset;
    switch (width) {
        case 1: p[0] = uint8_t(value); break;
        case 2: PutBe16(p, uint16_t(value)); break;
        default: PutBe32(p, value); break;
    }
    return true;
}

uint32_t ParamBlock::get(size_t offset, unsigned width) const {
    if (!ValidField(offset, width)) return 0;
    const uint8_t* p = bytes.data() + offset;
    switch (width) {
        case 1: return p[0];
        case 2: return GetBe16(p);
        default: return GetBe32(p);
    }
}

void ParamBlock::reverseWords() { ReverseWords(bytes.data(), bytes.size()); }

size_t ControllerOffset(size_t imageOffset, unsigned width) {
    // The byte at position k in its word moves to 3-k: offset 0x11, width 1 maps to 0x12.
    return (imageOffset & ~size_t{3}) + 4 - (imageOffset % 4) - width;
}

}  // namespace nalor
