#pragma once
// The mailbox and memory helpers every engineering tool uses, and the steps the tools share:
// the read setup, locating the S block, the ODBT table check.
#include <array>
#include <cstdint>

#include "llf/PortSlot.h"
#include "platform/UiPort.h"
#include "tools/ToolContext.h"
#include "transport/Transport.h"

namespace nalor {

using OdbtTable = std::array<uint8_t, 1024>;  // 512 big-endian words after word reversal

inline constexpr uint32_t kToolCloseStep = 0x64FF0127;  // written to gulLLFtrans[0] before closing
inline constexpr uint16_t kNoSBlock = 0x0100;

// "step s with [1] = x": gulLLFtrans[1] = param1, then gulLLFtrans[0] = stepWord. False when a
// write failed.
bool ToolStep(Transport& transport, PortSlot& slot, uint32_t stepWord, uint32_t param1);
// The same, then the firmware result into result. False when a write or the wait failed.
bool ToolStepWait(Transport& transport, PortSlot& slot, uint32_t stepWord, uint32_t param1, uint32_t& result);
// count 512-byte blocks of controller memory from address into data (word order as read).
bool ReadControllerBlocks(Transport& transport, PortSlot& slot, uint32_t address, uint8_t* data, size_t count);
bool WriteControllerBlocks(Transport& transport, PortSlot& slot, uint32_t address, const uint8_t* data,
                           size_t count);
bool ReadControllerWord(Transport& transport, PortSlot& slot, uint32_t address, uint32_t& value);
bool WriteControllerWord(Transport& transport, PortSlot& slot, uint32_t address, uint32_t value);

// Read setup: paramBlock to 0x800A0000, then step 0x0B with the scramble flag and the retry
// count; its outcome is not checked. Read setup off: (retry << 16) | 0x0B.
void ReadSetup(Transport& transport, PortSlot& slot, const ToolPageState& page, int retry);
void ReadSetupOff(Transport& transport, PortSlot& slot, int retry);

// Locates the S block into sBlock (1024 bytes as read, not word-reversed). found is false for
// "no S block". A failed controller access sets errorCode 34 and returns false.
// touchAllRoms: the bad block / erase count form (the word at 0xFFFCB090 for every ROM).
bool LocateSBlock(Transport& transport, PortSlot& slot, std::array<uint8_t, 1024>& sBlock, uint16_t& location,
                  bool& found, bool touchAllRoms = false);

// Strip own block: removes block from the word-reversed table when listed (count 1..512);
// otherwise the "content is WRONG." box (title "ODBT Information") and false.
bool StripOwnBlock(UiPort& ui, OdbtTable& table, int be, int chip, uint16_t block);

}  // namespace nalor
