#pragma once
// The bridge indicator: an LED line of the USB-to-SATA bridge that the scan cycle blinks for a
// drive that is not ready, and that the identification pulses to power-cycle a drive. Reached
// with 16-byte vendor CDBs (5 s time-out) that carry the bridge firmware's signature.
#include <array>
#include <cstdint>

#include "transport/Transport.h"

namespace nalor {

// Results of the indicator operations.
inline constexpr int kIndicatorOk = 0;
inline constexpr int kIndicatorNoBridge = 1;     // the bridge did not answer the probe
inline constexpr int kIndicatorReadFailed = 2;   // a register read failed
inline constexpr int kIndicatorWriteFailed = 3;  // a register write failed

// A completed bridge request whose SCSI status was not GOOD.
inline constexpr int kBridgeRefused = -2;

inline constexpr uint32_t kIndicatorFunctionRegister = 0xFC0090;
inline constexpr uint32_t kIndicatorLineRegister = 0xFC0094;
inline constexpr uint32_t kIndicatorEnableBit = 1u << 8;
inline constexpr uint32_t kIndicatorLevelBit = 1u << 11;
inline constexpr uint32_t kIndicatorTimeoutSec = 5;
inline constexpr uint32_t kIndicatorPulseMs = 500;

using BridgeCdb = std::array<uint8_t, 16>;
inline constexpr uint8_t kBridgeRegisterRead = 0xE3;
inline constexpr uint8_t kBridgeRegisterWrite = 0xE4;

BridgeCdb BuildBridgeProbeCdb();
// opcode kBridgeRegisterRead or kBridgeRegisterWrite; a 4-byte register at address.
BridgeCdb BuildBridgeRegisterCdb(uint8_t opcode, uint32_t address);

// Each returns 0, the OS error of a failed request (reported), or kBridgeRefused.
int BridgeProbe(Transport& transport, DeviceHandle handle);
int BridgeReadRegister(Transport& transport, DeviceHandle handle, uint32_t address, uint32_t& value);
int BridgeWriteRegister(Transport& transport, DeviceHandle handle, uint32_t address, uint32_t value);

// Puts the indicator pin under register control with its line enabled and high.
int IndicatorSetup(Transport& transport, DeviceHandle handle);
// Line enable (bit 8) when enable is 1, level (bit 11) when on is non-zero.
int IndicatorControl(Transport& transport, DeviceHandle handle, int on, int enable);
// Drives the line low (enabled when value is 1); with value 1, raises it again after 500 ms.
int IndicatorPulse(Transport& transport, DeviceHandle handle, int value);

}  // namespace nalor
