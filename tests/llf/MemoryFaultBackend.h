#pragma once
// Passes everything to another backend except the plain-framed memory transfers a test names:
// the command of a memory read at an address, or the data phase of a memory write of a value
// (its first dword) to an address. Those fail with EIO.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "platform/ScsiBackend.h"

namespace nalor::test {

class MemoryFaultBackend final : public ScsiBackend {
public:
    explicit MemoryFaultBackend(ScsiBackend& inner) : inner_(inner) {}

    std::set<uint32_t> failReadsAt;
    std::set<std::pair<uint32_t, uint32_t>> failWrites;  // (address, first dword)

    OpenResult open(const std::string& path) override { return inner_.open(path); }
    int close(DeviceHandle handle) override { return inner_.close(handle); }
    int testUnitReady(DeviceHandle handle, uint32_t timeout) override { return inner_.testUnitReady(handle, timeout); }
    std::string errorText(int osError) const override { return inner_.errorText(osError); }

    int passThrough(DeviceHandle handle, const ScsiRequest& request, ScsiResponse& response) override {
        const uint32_t lba = uint32_t(request.cdb[2]) << 24 | uint32_t(request.cdb[3]) << 16 |
                             uint32_t(request.cdb[4]) << 8 | request.cdb[5];
        if (request.cdb[0] == 0x2A && lba == 0x1B48 && request.length >= 512 && request.data != nullptr) {
            const uint8_t* d = request.data;
            static const uint8_t kSignature[4] = {0x52, 0x1B, 0x44, 0x1B};
            if (std::memcmp(d, kSignature, 4) == 0) {
                opcode_ = d[25];
                address_ = Le32(d + 16);
                if ((opcode_ == 0xEC || opcode_ == 0xED) && failReadsAt.count(address_)) return EIO;
            } else if (opcode_ == 0xE0 || opcode_ == 0xE1) {
                const bool fail = failWrites.count({address_, Le32(d)}) != 0;
                opcode_ = 0;
                if (fail) return EIO;
            }
        }
        return inner_.passThrough(handle, request, response);
    }

private:
    static uint32_t Le32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    ScsiBackend& inner_;
    uint8_t opcode_ = 0;
    uint32_t address_ = 0;
};

}  // namespace nalor::test
