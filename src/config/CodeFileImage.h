#pragma once
// Builds LLF code file images with valid headers, for sample station folders and tests.
// A header is 2048 bytes at an offset the file's size class and the ROM decide; its first
// little-endian word points at the signature word inside the header and the word at header
// offset 256 is the RAM code version. Everything else is a deterministic filler.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nalor {

inline constexpr size_t kCodeHeaderSize = 2048;
inline constexpr uint32_t kCodeSignature = 0x55AA0009;
inline constexpr uint32_t kCodeSignatureOffset = 0x40;  // where our images keep the signature
inline constexpr uint32_t kRamCodeVersionOffset = 256;
inline constexpr size_t kCombinedCodeFileSize = 0x80000;  // type 0: one image for both ROMs
inline constexpr size_t kSmallCodeFileLimit = 230001;     // below: type 2 (ROM B)

// A RAM code version word in the ROM version layout.
constexpr uint32_t MakeVersionWord(unsigned year, unsigned month, unsigned day, unsigned version) {
    return (uint32_t(year - 2010) << 28) | (uint32_t(month & 0xF) << 24) |
           (uint32_t(day & 0xFF) << 16) | uint32_t(version & 0xFFFF);
}

struct CodeFileRequest {
    size_t size = 0;
    uint32_t versionRomA = 0;  // header read by the ROM A controller (types 0 and 1)
    uint32_t versionRomB = 0;  // header read by the ROM B controller (types 0 and 2)
    uint32_t seed = 1;         // filler seed
};

struct CodeHeaderPlace {
    size_t offset;
    bool forRomB;
};

// The header places a file of this size is read at: 2048 (ROM A) and 0x68000 (ROM B) for a
// 524288-byte file, 0x28000 for one below 230001 bytes, 2048 otherwise.
std::vector<CodeHeaderPlace> CodeHeaderPlaces(size_t size);

// False when the size cannot hold its headers.
bool BuildCodeFileImage(const CodeFileRequest& request, std::vector<uint8_t>& image);

struct SampleCodeFile {
    const char* name;
    CodeFileRequest request;
};
// The code files of the sample station folder (examples/LLF).
std::vector<SampleCodeFile> SampleCodeFiles();

}  // namespace nalor
