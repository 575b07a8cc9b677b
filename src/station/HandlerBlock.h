#pragma once
// The 516-byte message block exchanged with the handler program (little-endian).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bytes.h"
#include "platform/UnixSocket.h"

namespace nalor {

inline constexpr int kHandlerSocketCount = 12;  // socket i is station port i
inline constexpr uint8_t kSocketResultInTest = 0xFE;
// A loaded socket whose drive the station could not run: no drive there, or a drive that cannot
// be opened (the worker reports kErrFirmware for that, whose low byte this is).
inline constexpr uint8_t kSocketResultNotRun = 0xFF;
inline constexpr const char* kHandlerProgramName = "AutoHandlerTcpIp.exe";

enum HandlerCode : uint16_t {
    kHandlerAcknowledge = 0x00,     // handler -> station: the station sets byte 515
    kHandlerAcknowledgeAlt = 0x20,  // the same
    kHandlerStart = 0x30,           // handler -> station: socket enables, then Start
    kHandlerResults = 0x40,         // status query (handler -> station) or results (station -> handler)
    kHandlerTexts = 0x50,           // four 32-byte texts; accepted, no action
    kHandlerClose = 0x60,           // close request, both ways
    kHandlerHello = 0x70,           // station -> handler, once after starting the program
};

struct HandlerBlock {
    static constexpr size_t kCodeOffset = 0;
    static constexpr size_t kReplyOffset = 2;
    static constexpr size_t kSocketsOffset = 3;
    static constexpr size_t kTextSize = 32;
    static constexpr size_t kTextCount = 4;
    static constexpr size_t kAcknowledgeOffset = 515;

    std::array<uint8_t, kLinkBlockSize> bytes{};

    static HandlerBlock make(uint16_t code, uint8_t reply = 0) {
        HandlerBlock b;
        b.setCode(code);
        b.bytes[kReplyOffset] = reply;
        return b;
    }
    uint16_t code() const { return GetLe16(&bytes[kCodeOffset]); }
    void setCode(uint16_t code) { PutLe16(&bytes[kCodeOffset], code); }
    bool wantsReply() const { return bytes[kReplyOffset] == 1; }
    uint8_t socket(int i) const { return bytes[kSocketsOffset + size_t(i)]; }
    void setSocket(int i, uint8_t v) { bytes[kSocketsOffset + size_t(i)] = v; }
    // Text i (0-3) of a texts message, up to its first NUL and never past its 32 bytes.
    std::string text(int i) const {
        const uint8_t* p = &bytes[kSocketsOffset + size_t(i) * kTextSize];
        size_t n = 0;
        while (n < kTextSize && p[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(p), n);
    }
};

}  // namespace nalor
