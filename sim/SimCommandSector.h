#pragma once
// The drive's reading of a vendor command sector: the signature, the fields, and the undoing
// of the session-key scrambling a ROM B controller expects.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace nalor::sim {

inline constexpr uint64_t kCommandLba = 0x1B48;
// Only the first 29 bytes of a command sector mean anything; the rest is padding.
inline constexpr size_t kCommandHeaderSize = 32;

struct SimCommand {
    uint32_t address = 0;
    uint16_t count = 0;
    uint8_t paramA = 0;
    uint8_t opcode = 0;
    uint8_t paramB = 0;
    uint8_t paramC = 0;
    uint8_t paramD = 0;
};

// True when the sector starts with the command signature; then the fields land in out.
bool DecodeCommandSector(const uint8_t* sector, SimCommand& out);

// Undoes the scrambling of the first length bytes (a multiple of 4): first the word or byte
// exchange chosen by bit 0 of the key, then the XOR of every little-endian 16-bit word.
void DescrambleSector(const uint8_t* in, uint8_t* out, size_t length, uint16_t key);

// The key with which the sector was scrambled, when some key turns it into a command sector.
std::optional<uint16_t> RecoverSessionKey(const uint8_t* sector);

}  // namespace nalor::sim
