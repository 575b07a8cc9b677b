#pragma once
// Watches the memory commands the station sends through a test link (ROM A framing): the order
// of block reads and writes by address, and a failure at a chosen one.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "LlfTestRig.h"
#include "platform/Bytes.h"

namespace nalor::test {

inline constexpr uint8_t kOpMemoryWrite = 0xE1;
inline constexpr uint8_t kOpMemoryRead = 0xED;

class MemoryProbe {
public:
    explicit MemoryProbe(TestLink& link) {
        link.cutWhen = [this](const ScsiRequest& request) { return see(request); };
    }

    // Addresses of the commands with this opcode, in the order they were sent.
    std::vector<uint32_t> addresses(uint8_t opcode) const {
        std::vector<uint32_t> out;
        for (const auto& [op, address] : commands) {
            if (op == opcode) out.push_back(address);
        }
        return out;
    }

    std::vector<std::pair<uint8_t, uint32_t>> commands;
    // The link is cut when this command goes out (it and everything after it fail).
    std::optional<std::pair<uint8_t, uint32_t>> failAt;

private:
    bool see(const ScsiRequest& request) {
        const uint32_t lba = GetBe32(request.cdb.data() + 2);
        if (request.cdb[0] != 0x2A || lba != 0x1B48 || request.length < 512 || request.data == nullptr) return false;
        const uint8_t* d = request.data;
        if (d[0] != 0x52 || d[1] != 0x1B || d[2] != 0x44 || d[3] != 0x1B) return false;
        const std::pair<uint8_t, uint32_t> command{d[25], GetLe32(d + 16)};
        commands.push_back(command);
        return failAt && *failAt == command;
    }
};

}  // namespace nalor::test
