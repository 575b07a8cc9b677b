#pragma once
// The GL3310 USB-to-SATA bridge: recognised by its identity page, and able to reset the drive
// behind it.
#include <array>
#include <cstdint>

#include "transport/DriveLink.h"
#include "transport/Transport.h"

namespace nalor {

using Gl3310Cdb = std::array<uint8_t, 10>;
inline constexpr Gl3310Cdb kGl3310ProbeCdb = {0xEE, 0xEE, 0xEE, 0xEE, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr Gl3310Cdb kGl3310ConfigCdb = {0xEE, 0xEE, 0xEE, 0xEE, 0xEF, 0x00, 0x00, 0x2C, 0x01, 0x00};
inline constexpr Gl3310Cdb kGl3310ResetCdb = {0xEE, 0xEE, 0xEE, 0xEE, 0xEF, 0x00, 0x00, 0x2B, 0x01, 0x00};
inline constexpr uint32_t kGl3310PauseMs = 100;
inline constexpr uint8_t kGl3310ResetValue = 0x30;

// Reads the bridge's 512-byte identity page. When it starts with "GL3310", writes the page
// back with its first byte cleared and returns true. A bridge that refuses the read, or a read
// that fails, is simply not a GL3310.
bool Gl3310Probe(Transport& transport, DeviceHandle handle);

// Resets the drive through the bridge (the outcome of the three writes is not checked), closes
// the link's handle and reconnects with progress refresh. Returns ReconnectDevice's result.
int Gl3310Reset(Transport& transport, DriveLink& link);

}  // namespace nalor
