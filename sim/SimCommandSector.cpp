/*
 * Recognizes vendor command sectors by a 16-byte signature and unpacks their little-endian fields.
 * It also reverses ROM B's scrambling. RecoverSessionKey derives a candidate key from the first
 * scrambled word and accepts it only if descrambling restores the whole signature.
 */
#include "sim/SimCommandSector.h"

#include <cstring>

#include "platform/Bytes.h"

namespace nalor::sim {
namespace {

constexpr uint8_t kSignature[16] = {0x52, 0x1B, 0x44, 0x1B, 0x44, 0x1B, 0x59, 0x1B,
                                    0x2B, 0x3C, 0x54, 0x1B, 0x52, 0x1B, 0x54, 0x1B};

bool HasSignature(const uint8_t* p) { return std::memcmp(p, kSignature, sizeof kSignature) == 0; }

bool DescramblesToSignature(const uint8_t* sector, uint16_t key) {
    uint8_t head[sizeof kSignature];
    DescrambleSector(sector, head, sizeof head, key);
    return HasSignature(head);
}

}  // namespace

// Fields sit at fixed offsets 16 to 28; bytes 20-21 are not read.
bool DecodeCommandSector(const uint8_t* sector, SimCommand& out) {
    if (!HasSignature(sector)) return false;
    out.address = GetLe32(sector + 16);
    out.count = GetLe16(sector + 22);
    out.paramA = sector[24];
    out.opcode = sector[25];
    out.paramB = sector[26];
    out.paramC = sector[27];
    out.paramD = sector[28];
    return true;
}

void DescrambleSector(const uint8_t* in, uint8_t* out, size_t length, uint16_t key) {
    const bool pairSwap = (key & 1) != 0;
    const uint8_t lo = uint8_t(key), hi = uint8_t(key >> 8);
    // Example with the even key 0x1234: input AA BB CC DD becomes BB^34 AA^12 DD^34 CC^12. An odd
    // key swaps the two 16-bit halves instead. Bytes past the last whole group of four are left
    // unwritten.
    for (size_t i = 0; i + 4 <= length; i += 4) {
        uint8_t b[4];
        if (pairSwap) {
            b[0] = in[i + 2]; b[1] = in[i + 3]; b[2] = in[i]; b[3] = in[i + 1];
        } else {
            b[0] = in[i + 1]; b[1] = in[i]; b[2] = in[i + 3]; b[3] = in[i + 2];
        }
        out[i] = b[0] ^ lo;
        out[i + 1] = b[1] ^ hi;
        out[i + 2] = b[2] ^ lo;
        out[i + 3] = b[3] ^ hi;
    }
}

std::optional<uint16_t> RecoverSessionKey(const uint8_t* sector) {
    const uint16_t first = GetLe16(kSignature);
    // Odd keys exchange word pairs: the first signature word sits in the second word.
    uint16_t odd = uint16_t(GetLe16(sector + 2) ^ first);
    if ((odd & 1) && DescramblesToSignature(sector, odd)) return odd;
    // Even keys exchange the bytes of each word.
    uint16_t even = uint16_t((sector[1] | (sector[0] << 8)) ^ first);
    if (!(even & 1) && DescramblesToSignature(sector, even)) return even;
    return std::nullopt;
}

}  // namespace nalor::sim
