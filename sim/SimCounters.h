#pragma once
// What a simulated drive has seen, for tests and benchmarks.
#include <array>
#include <cstdint>

namespace nalor::sim {

struct SimCounters {
    uint64_t transfers = 0;                        // pass-through requests
    std::array<uint64_t, 256> perCdbOpcode{};      // by CDB byte 0
    std::array<uint64_t, 256> perVendorOpcode{};   // command sectors taken, by opcode
    uint64_t opens = 0;
    uint64_t readyChecks = 0;
    uint64_t failedTransfers = 0;   // ended with an OS error (injected faults, bad requests)
    uint64_t checkConditions = 0;   // transfers answered with CHECK CONDITION
    uint64_t refusedWrites = 0;     // ROM A writing commands outside unlock/lock
    uint64_t ignoredSectors = 0;    // ROM B command sectors without the current session key
    uint64_t keysIssued = 0;        // ROM B knock sequences completed
    uint64_t steps = 0;             // mailbox steps handed to the firmware
};

}  // namespace nalor::sim
