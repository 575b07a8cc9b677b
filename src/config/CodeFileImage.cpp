/*
 * Chooses the header places from the file size, fills the image with xorshift32 words, then writes
 * each header's signature pointer, signature and version over the filler, so the same request
 * always gives the same bytes.
 */
#include "config/CodeFileImage.h"

#include "platform/Bytes.h"

namespace nalor {

std::vector<CodeHeaderPlace> CodeHeaderPlaces(size_t size) {
    // Checked in order: the exact combined size first, then the small size class, else a single
    // ROM A header. A size of exactly 230001 takes the last case.
    if (size == kCombinedCodeFileSize) return {{2048, false}, {0x68000, true}};
    if (size < kSmallCodeFileLimit) return {{0x28000, true}};
    return {{2048, false}};
}

bool BuildCodeFileImage(const CodeFileRequest& request, std::vector<uint8_t>& image) {
    const auto places = CodeHeaderPlaces(request.size);
    for (const auto& place : places) {
        // Example: a 100000-byte file has its only header at 0x28000 = 163840, past its end, so
        // the build fails before image is touched.
        if (place.offset + kCodeHeaderSize > request.size) return false;
    }
    image.assign(request.size, 0);
    uint32_t state = request.seed ? request.seed : 1;  // xorshift32 never leaves 0
    // The filler goes in 4-byte steps; when the size is not a multiple of 4, the last 1 to 3 bytes
    // stay zero.
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        PutLe32(&image[i], state);
    }
    for (const auto& place : places) {
        uint8_t* header = &image[place.offset];
        // Word 0 of the header holds 0x40, the header offset of the signature word.
        PutLe32(header, kCodeSignatureOffset);
        PutLe32(header + kCodeSignatureOffset, kCodeSignature);
        PutLe32(header + kRamCodeVersionOffset,
                place.forRomB ? request.versionRomB : request.versionRomA);
    }
    return true;
}

std::vector<SampleCodeFile> SampleCodeFiles() {
    constexpr uint32_t kVersionA = MakeVersionWord(2012, 11, 30, 0x0101);
    constexpr uint32_t kVersionB = MakeVersionWord(2012, 11, 30, 0x0201);
    return {
        {"QZ7150_LLF_A.bin", {262144, kVersionA, 0, 0xA5A50001}},
        {"QZ7150_LLF_B.bin", {196608, 0, kVersionB, 0xA5A50002}},
        {"QZ7150_LLF_AB.bin", {kCombinedCodeFileSize, kVersionA, kVersionB, 0xA5A50003}},
    };
}

}  // namespace nalor
