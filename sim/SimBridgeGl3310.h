#pragma once
// A GL3310 bridge. Its commands are 10-byte CDBs that start with EE EE EE EE:
//   EE EE EE EE 01 ...            read 512 bytes: the identity page, starting "GL3310"
//   EE EE EE EE EF 00 00 pp 01 00 write 512 bytes to page pp
// Page 0x2B is the reset control: a write whose first byte is 0x30, right after one whose first
// byte is 0x00, power-cycles the drive. Other pages are kept and not interpreted.
#include <array>
#include <cstdint>

#include "sim/SimBridge.h"

namespace nalor::sim {

class SimGl3310Bridge final : public SimBridge {
public:
    SimGl3310Bridge();
    SimBridgeReply handle(const ScsiRequest& request) override;

private:
    SimBridgeReply writePage(uint8_t page, const ScsiRequest& request);

    std::array<uint8_t, 512> identity_{};
    bool resetArmed_ = false;
};

}  // namespace nalor::sim
