#pragma once
// The bridge firmware's signature that its indicator commands must carry. It belongs to the
// bridge firmware we ship with the station; a bridge without it refuses the commands.
#include <array>
#include <cstdint>

namespace nalor {

inline constexpr std::array<uint8_t, 11> kBridgeVendorSignature = {'N', 'A', 'L', 'O', 'R', 'B',
                                                                   'R', 'I', 'D', 'G', 'E'};

// The register commands carry the last four bytes of it.
inline constexpr std::array<uint8_t, 4> kBridgeRegisterSignature = {
    kBridgeVendorSignature[7], kBridgeVendorSignature[8], kBridgeVendorSignature[9], kBridgeVendorSignature[10]};

}  // namespace nalor
