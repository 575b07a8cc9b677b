#pragma once
// Sense key, ASC and ASCQ out of the sense data that comes back with a CHECK CONDITION.
// Drives answer in fixed format; some bridges and kernels hand back descriptor format.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/ScsiBackend.h"

namespace nalor {

struct ScsiSense {
    bool decoded = false;  // false: no sense bytes, too few of them, or an unknown response code
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;

    bool operator==(const ScsiSense&) const = default;
};

// Fixed format (0x70/0x71): key in byte 2, ASC and ASCQ in bytes 12 and 13.
// Descriptor format (0x72/0x73): key in byte 1, ASC and ASCQ in bytes 2 and 3.
// The VALID bit of byte 0 is ignored. Decoded needs the key byte; an ASC or ASCQ cut off by a
// short buffer reads as 0.
constexpr ScsiSense ParseSense(std::span<const uint8_t> sense) {
    ScsiSense s;
    if (sense.empty()) return s;
    const auto at = [&](size_t i) -> uint8_t { return i < sense.size() ? sense[i] : 0; };
    const uint8_t code = sense[0] & 0x7F;
    size_t keyAt = 0, ascAt = 0;
    if (code == 0x70 || code == 0x71) {
        keyAt = 2;
        ascAt = 12;
    } else if (code == 0x72 || code == 0x73) {
        keyAt = 1;
        ascAt = 2;
    } else {
        return s;
    }
    if (sense.size() <= keyAt) return s;
    s.decoded = true;
    s.key = at(keyAt) & 0x0F;
    s.asc = at(ascAt);
    s.ascq = at(ascAt + 1);
    return s;
}

// The sense a backend left in a response.
inline ScsiSense ParseSense(const ScsiResponse& response) {
    return ParseSense(std::span<const uint8_t>(response.sense.data(),
                                               std::min<size_t>(response.senseLength, response.sense.size())));
}

}  // namespace nalor
