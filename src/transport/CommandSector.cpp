/*
 * Fills a 512-byte vendor command sector: the 16-byte signature first, then the little-endian
 * address and count and the one-byte parameters at the sector_offset positions. Every byte not set
 * is zero, so a reused sector carries nothing from its last use.
 */
#include "transport/CommandSector.h"

#include <algorithm>

#include "platform/Bytes.h"

namespace nalor {

void BuildCommandSector(CommandSector& sector, uint32_t address, uint16_t count, uint8_t paramA, uint8_t opcode,
                        uint8_t paramB, uint8_t paramC, uint8_t paramD) {
    sector.fill(0);
    std::copy(kCommandSignature.begin(), kCommandSignature.end(), sector.begin());
    PutLe32(&sector[sector_offset::kAddress], address);
    PutLe16(&sector[sector_offset::kCount], count);
    sector[sector_offset::kParamA] = paramA;
    sector[sector_offset::kOpcode] = opcode;
    sector[sector_offset::kParamB] = paramB;
    sector[sector_offset::kParamC] = paramC;
    sector[sector_offset::kParamD] = paramD;
}

}  // namespace nalor
