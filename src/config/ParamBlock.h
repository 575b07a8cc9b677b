#pragma once
// The 1024-byte flash and DRAM parameter block. On the host it is an image with every 16- and
// 32-bit field big-endian at its offset; the controller keeps it with each aligned 4-byte group
// reversed, so that it reads its words little-endian. Reversal is its own inverse.
#include <array>
#include <cstddef>
#include <cstdint>

namespace nalor {

inline constexpr size_t kParamBlockSize = 1024;
inline constexpr uint32_t kParamBlockAddress = 0x80400000;

struct ParamBlock {
    std::array<uint8_t, kParamBlockSize> bytes{};

    // Stores the low `width` bytes of value big-endian at offset. False (and nothing written)
    // when the width is not 1, 2 or 4 or the field does not lie inside the block.
    bool put(size_t offset, unsigned width, uint32_t value);
    // Reads a big-endian field; 0 when the width or range is invalid.
    uint32_t get(size_t offset, unsigned width) const;

    // Converts between host image order and controller order (the same operation both ways).
    void reverseWords();
};

// Where the controller holds a field of the image: its aligned word, counted from the far end,
// stored little-endian. Only meaningful for fields that do not cross a word boundary.
size_t ControllerOffset(size_t imageOffset, unsigned width);

}  // namespace nalor
