#pragma once
// The "Flash Data" page: single flash pages and blocks read, written and erased at a chosen
// address, ECC strength and randomizer, with the page's buffers and its per-port preparation.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/ToolContext.h"

namespace nalor {

inline constexpr size_t kPageBufferSize = 64 * 1024;

struct FlashPageAddress {
    int be = 0, ce = 0, ch = 0, block = 0, page = 0;
    int range = 1, loop = 1;
    int bchIndex = 1;  // index into "16", "24", "28", "40", "43", "65", "70"
    bool randomizer = false;
};

enum class PagePattern { Ascending, Descending, Zeros, Ones, FiftyFiveAa, FiveAA5 };

// The chip of an address: CE × 2 in word mode (else CE) + CH.
int FlashPageChip(const FlashGeometry& geometry, const FlashPageAddress& address);

class FlashPageSession {
public:
    FlashPageSession();

    // Each prepares the port first when it was not prepared yet ("Install FA Code.\r\n"). A read
    // asked for while one runs (from the event pump) is ignored and returns false.
    bool read(ToolEnvironment& env, const FlashPageAddress& address);
    bool write(ToolEnvironment& env, const FlashPageAddress& address);
    bool erase(ToolEnvironment& env, const FlashPageAddress& address);
    bool beInfo(ToolEnvironment& env, const FlashPageAddress& address);
    // The sector patterns repeat in every sector of the buffer, the others fill it whole.
    void fillPattern(PagePattern pattern);
    void clear(ToolEnvironment& env);  // zero both buffers, empty the list
    // An edit in the dump: byte index of pageData is copied to pageRef, then set to value.
    void editByte(size_t index, uint8_t value);

    // What of the drive's own the address's block holds: "S block" or "ODBT", or empty for
    // neither. Prepares the port first; false when the drive could not be asked.
    bool systemBlockAt(ToolEnvironment& env, const FlashPageAddress& address, std::string& holder);
    // Called between the pages of a read, so a window can handle its events (the read guards
    // itself against a second read started from there).
    void setEventPump(std::function<void()> pump) { eventPump_ = std::move(pump); }

    const std::vector<uint8_t>& pageData() const { return pageData_; }
    const std::vector<uint8_t>& pageRef() const { return pageRef_; }
    std::vector<uint8_t>& pageData() { return pageData_; }
    // The bytes the dump shows: transferSectors x 512, 1024 before the first preparation.
    size_t shownBytes() const;
    int transferSectors() const { return transferSectors_; }
    int pagesPerBlock() const;  // the trackbar's range is 0 .. pagesPerBlock() - 1
    bool faInstalled(int port) const { return faInstalled_.at(size_t(port)); }
    bool readBusy() const { return readBusy_; }
    const ToolPageState& pageState() const { return page_; }

private:
    // The port to work on after the port checks and, once per port, "Install FA Code"; -1 ends
    // the operation.
    int prepare(ToolEnvironment& env);
    // prepare(), then a copy of the port's slot with its device opened; false ends the operation.
    bool prepareAndOpen(ToolEnvironment& env, PortSlot& work);
    void transferSetup(Transport& transport, PortSlot& work, const FlashPageAddress& address);

    ToolPageState page_;
    std::vector<uint8_t> pageData_;
    std::vector<uint8_t> pageRef_;
    std::array<bool, kPortCount> faInstalled_{};
    std::atomic<bool> readBusy_{false};
    int transferSectors_ = 0;
    std::function<void()> eventPump_;
};

}  // namespace nalor
