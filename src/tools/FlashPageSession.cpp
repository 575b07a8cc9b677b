/*
 * Reads, writes and erases single flash pages and blocks on the selected drive, and dumps BE info.
 * prepare installs the FA code once per port (tool preparation, geometry read, sector-count
 * register) and sets transferSectors_. Each operation then reopens a working copy of the port's
 * slot through prepareAndOpen, runs its steps and closes it. pageData_ is the buffer that is
 * shown, edited, written and read into; pageRef_ receives a copy after each read and the old byte
 * on each edit. A read is refused while another read is running.
 */
#include "tools/FlashPageSession.h"

#include <algorithm>
#include <bit>

#include "llf/Mailbox.h"
#include "platform/Bytes.h"
#include "transport/DeviceAccess.h"
#include "tools/FlashLineFormat.h"
#include "tools/ToolPreparation.h"
#include "tools/ToolSteps.h"

namespace nalor {
namespace {

constexpr uint32_t kHostBuffer = 0x800A0000;
constexpr uint32_t kFlashStatusRegister = 0xFFFC9028;
constexpr uint32_t kErrorBitsRegister = 0xFFFC9034;
constexpr uint32_t kEccStatusRegister = 0xFFFC9038;
constexpr uint32_t kSectorCountRegister = 0xFFFC9044;
constexpr uint32_t kBchRegister = 0xFFFC9090;
constexpr uint32_t kBeInfo0 = 0xFFFCB000;
constexpr uint32_t kBeInfo1 = 0xFFFCC000;
constexpr uint8_t kStepReadSetup = 0x0B;
constexpr uint8_t kStepEraseBlock = 0x11;
constexpr uint8_t kStepSearchOdbt = 0x15;
constexpr uint8_t kStepReadPage = 0x36;
constexpr uint8_t kStepWritePage = 0x37;
constexpr uint16_t kEraseFailed = 19;
constexpr int32_t kErrRegister = 34;
constexpr int kPageDataReads = 3;
constexpr int kOdbtSearchRetry = 3;
constexpr uint32_t kOdbtWindow = 256;
constexpr size_t kSectorSize = 512;
constexpr size_t kSBlock0 = 220;  // word-reversed S block: the two S block numbers
constexpr size_t kSBlock1 = 222;

uint32_t PageParam(int sectors, int page, int block) {
    // Packs sectors into bits 24 to 31, the page into bits 16 to 23 and the block into the low 16:
    // 4 sectors, page 3 and block 0x120 give 0x04030120.
    return uint32_t(sectors & 0xFF) << 24 | uint32_t(page & 0xFF) << 16 | uint32_t(block & 0xFFFF);
}

}  // namespace

int FlashPageChip(const FlashGeometry& geometry, const FlashPageAddress& address) {
    // On word-wide flash each CE spans two chips, so CE 3 with channel 1 gives chip 7; otherwise
    // CE 3 with channel 0 gives chip 3.
    return address.ce * (geometry.Word != 0 ? 2 : 1) + address.ch;
}

FlashPageSession::FlashPageSession() : pageData_(kPageBufferSize, 0), pageRef_(kPageBufferSize, 0) {}

size_t FlashPageSession::shownBytes() const {
    // Until prepare sets a sector count, the dump shows 1024 bytes, which is two sectors.
    return transferSectors_ > 0 ? size_t(transferSectors_) * kSectorSize : 1024;
}

int FlashPageSession::pagesPerBlock() const { return page_.geometry.GangNum != 0 ? page_.geometry.GangNum : 128; }

int FlashPageSession::prepare(ToolEnvironment& env) {
    const int selected = env.drives.selectedPort();
    // A port already prepared is reused without preparing again; if its drive has gone, the result
    // of CheckToolPort is returned instead.
    if (selected >= 0 && selected < kPortCount && faInstalled_[size_t(selected)]) {
        // A prepared port whose drive went away is not opened again.
        if (!env.drives.portPresent(selected)) return CheckToolPort(env);
        return selected;
    }
    env.lines.clear();
    env.lines.add("Install FA Code.\r\n");
    const int port = CheckToolPort(env);
    if (port < 0) return -1;
    PortSlot& slot = env.drives.slot(port);
    Transport& transport = env.drives.transport();

    ToolPreparationOptions options;
    options.title = "Erase Count";
    options.dramTitle = "Bad Block Information";
    options.writeRunningRamCodeStep = false;
    const ToolPreparationResult prepared = PrepareTool(env, slot, port, options);
    if (!prepared.opened()) return -1;
    if (!prepared.ready()) {
        CloseToolDrive(transport, slot, false);
        return -1;
    }

    ToolGeometry geometry{page_.geometry, page_.paramBlock};
    bool ready = ReadToolFlashGeometry(env, slot, geometry, GeometryReadScope::Steps2To9);
    if (ready && prepared.ramCodeRunning) WriteRunningRamCodeStep(transport, slot);
    if (ready) {
        uint32_t value = 0;
        const uint32_t sectors = page_.geometry.part;
        // The shift is the base-2 log of the part count, rounded down: 8 gives 3, 12 gives 3 and 0
        // gives 0.
        const uint32_t shift = sectors != 0 ? uint32_t(std::bit_width(sectors) - 1) : 0;
        ready = ReadControllerWord(transport, slot, kSectorCountRegister, value) &&
                WriteControllerWord(transport, slot, kSectorCountRegister, (value & ~(7u << 24)) | (shift & 7) << 24);
        if (!ready) slot.errorCode = kErrRegister;
    }
    // The port is marked before ready is checked, so later calls for this port go straight to
    // reuse.
    faInstalled_[size_t(port)] = true;
    CloseToolDrive(transport, slot, false);
    if (!ready) return -1;

    // Transfer sectors are the gang size in KiB, kept to its low 8 bits and halved on word-wide
    // flash. A GangSizeShift of 13 gives 8, or 4 when word-wide.
    int sectors = int(uint8_t((1u << std::min<unsigned>(page_.geometry.GangSizeShift, 31)) / 1024));
    if (page_.geometry.Word != 0) sectors /= 2;
    transferSectors_ = sectors;
    return port;
}

bool FlashPageSession::prepareAndOpen(ToolEnvironment& env, PortSlot& work) {
    const int port = prepare(env);
    if (port < 0) return false;
    // work is a copy of the port's slot, so the handle opened here and any error codes set on work
    // do not reach the slot held by env.drives.
    work = env.drives.slot(port);
    work.deviceHandle = OpenDevice(env.drives.transport(), work);
    return work.deviceHandle != kInvalidHandle;
}

void FlashPageSession::transferSetup(Transport& transport, PortSlot& work, const FlashPageAddress& address) {
    // With the randomizer on, two sectors of the parameter block go to the host buffer first, and
    // bit 8 of the read-setup step is set.
    if (address.randomizer) WriteControllerBlocks(transport, work, kHostBuffer, page_.paramBlock.data(), 2);
    WriteStepWord(transport, work, kStepReadSetup | (address.randomizer ? 1u << 8 : 0u));
    uint32_t value = 0;
    // Only the low three bits of the BCH register change, taking bchIndex; the third read is part
    // of the success check. Any failure sets kErrRegister without stopping the caller.
    const bool ok = ReadControllerWord(transport, work, kBchRegister, value) &&
                    WriteControllerWord(transport, work, kBchRegister, (value & ~7u) | (uint32_t(address.bchIndex) & 7)) &&
                    ReadControllerWord(transport, work, kBchRegister, value);
    if (!ok) work.errorCode = kErrRegister;
}

bool FlashPageSession::read(ToolEnvironment& env, const FlashPageAddress& address) {
    // exchange returns the old flag, so a read started while another runs returns false at once;
    // the guard clears the flag on every exit.
    if (readBusy_.exchange(true)) return false;
    struct BusyGuard {
        std::atomic<bool>& busy;
        ~BusyGuard() { busy = false; }
    } guard{readBusy_};

    std::fill(pageData_.begin(), pageData_.end(), 0);
    PortSlot work;
    if (!prepareAndOpen(env, work)) return false;
    Transport& transport = env.drives.transport();
    transferSetup(transport, work, address);

    const int chip = FlashPageChip(page_.geometry, address);
    const uint32_t stepWord = StepWord(kStepReadPage, uint32_t(address.be), uint32_t(chip));
    bool pass = true;
    bool ended = false;
    // The page range repeats loop times, with a banner per pass when the count is above 1; a
    // failed step stops all loops.
    for (int loop = 1; loop <= address.loop && !ended; ++loop) {
        if (address.loop > 1) env.lines.add(FlashLine("=========== >> Loop Count%d <<===========\n", loop));
        for (int p = address.page; p < address.page + address.range; ++p) {
            // Lets the caller's pump run between pages when one is set.
            if (eventPump_) eventPump_();
            if (!ToolStep(transport, work, stepWord, PageParam(transferSectors_, p, address.block))) {
                ended = true;
                break;
            }
            uint32_t result = 0;
            // A failed poll, or a result whose low 16 bits are 0, clears pass; it stays false for
            // the rest of the range, so later pages also report Fail with ECC status.
            if (!PollResult(transport, work, result) || (result & 0xFFFF) == 0) pass = false;
            uint32_t errorBits = 0;
            if (pass) {
                ReadControllerWord(transport, work, kErrorBitsRegister, errorBits);
                if (errorBits != 0)
                    env.lines.add(FlashLine("Read Pass => BE:0x%02X CE:0x%02X CH:0x%02X Block:0x%02X Page:0x%02X "
                                            "Error Bit: 0x%02X\n",
                                            address.be, address.ce, address.ch, address.block, p, errorBits));
            } else {
                uint32_t eccStatus = 0;
                ReadControllerWord(transport, work, kEccStatusRegister, eccStatus);
                ReadControllerWord(transport, work, kErrorBitsRegister, errorBits);
                env.lines.add(FlashLine("Read Fail => BE:0x%02X CE:0x%02X CH:0x%02X Block:0x%02X Page:0x%02X "
                                        "ECC_STS: 0x%02X Error Bit: 0x%02X\n",
                                        address.be, address.ce, address.ch, address.block, p, eccStatus, errorBits));
            }
        }
    }

    bool dataRead = false;
    for (int attempt = 0; attempt < kPageDataReads && !dataRead; ++attempt)
        dataRead = ReadControllerBlocks(transport, work, kHostBuffer, pageData_.data(), size_t(transferSectors_));
    // pageRef_ becomes a copy of what was read, even when the read failed.
    pageRef_ = pageData_;
    CloseToolDrive(transport, work, true);
    return pass && !ended && dataRead;
}

bool FlashPageSession::write(ToolEnvironment& env, const FlashPageAddress& address) {
    PortSlot work;
    if (!prepareAndOpen(env, work)) return false;
    Transport& transport = env.drives.transport();
    transferSetup(transport, work, address);

    // The whole transfer is sent once before the page loop; if the send fails, no page step runs
    // and write returns false.
    bool pass = WriteControllerBlocks(transport, work, kHostBuffer, pageData_.data(), size_t(transferSectors_));
    const bool sent = pass;
    const int chip = FlashPageChip(page_.geometry, address);
    const uint32_t stepWord = StepWord(kStepWritePage, uint32_t(address.be), uint32_t(chip));
    for (int p = address.page; sent && p < address.page + address.range; ++p) {
        if (!ToolStep(transport, work, stepWord, PageParam(transferSectors_, p, address.block))) {
            pass = false;
            break;
        }
        uint32_t result = 0;
        if (!PollResult(transport, work, result) || (result & 0xFFFF) == 0) pass = false;
        if (pass) {
            env.lines.add(FlashLine("Write Pass => BE:0x%02X CE:0x%02X CH:0x%02X Block:0x%02X Page:0x%02X \n",
                                    address.be, address.ce, address.ch, address.block, p));
        } else {
            uint32_t status = 0;
            ReadControllerWord(transport, work, kFlashStatusRegister, status);
            env.lines.add(FlashLine("Write Fail => BE:0x%02X CE:0x%02X CH:0x%02X Block:0x%02X Page:0x%02X "
                                    "Flash_STS: 0x%02X \n",
                                    address.be, address.ce, address.ch, address.block, p, status));
        }
    }
    CloseToolDrive(transport, work, true);
    return pass;
}

bool FlashPageSession::erase(ToolEnvironment& env, const FlashPageAddress& address) {
    PortSlot work;
    if (!prepareAndOpen(env, work)) return false;
    Transport& transport = env.drives.transport();

    const int chip = FlashPageChip(page_.geometry, address);
    uint32_t result = 0;
    // A result that never came is no pass either.
    const bool pass = ToolStep(transport, work, StepWord(kStepEraseBlock, uint32_t(address.be), uint32_t(chip)),
                               1u << 16 | uint32_t(address.block & 0xFFFF)) &&
                      PollResult(transport, work, result) && (result & 0xFFFF) != kEraseFailed;
    // Any low-16 result other than kEraseFailed passes; a failure line also shows the flash status
    // register.
    if (pass) {
        env.lines.add("Erase Pass.\r\n");
    } else {
        uint32_t status = 0;
        ReadControllerWord(transport, work, kFlashStatusRegister, status);
        env.lines.add(FlashLine("Erase Fail => BE:0x%02X CE:0x%02X CH:0x%02X Block:0x%02X Flash_STS: 0x%02X \n",
                                address.be, address.ce, address.ch, address.block, status));
    }
    CloseToolDrive(transport, work, true);
    return pass;
}

bool FlashPageSession::beInfo(ToolEnvironment& env, const FlashPageAddress& address) {
    std::fill(pageData_.begin(), pageData_.end(), 0);
    PortSlot work;
    if (!prepareAndOpen(env, work)) return false;
    Transport& transport = env.drives.transport();
    // BE 0 reads from kBeInfo0 and any other BE from kBeInfo1; two sectors are read, and the drive
    // is closed with false.
    const uint32_t base = address.be != 0 ? kBeInfo1 : kBeInfo0;
    const bool ok = ReadControllerBlocks(transport, work, base, pageData_.data(), 2);
    pageRef_ = pageData_;
    CloseToolDrive(transport, work, false);
    if (ok) env.lines.add("Read BE Info.\r\n");
    return ok;
}

bool FlashPageSession::systemBlockAt(ToolEnvironment& env, const FlashPageAddress& address, std::string& holder) {
    holder.clear();
    PortSlot work;
    if (!prepareAndOpen(env, work)) return false;
    Transport& transport = env.drives.transport();

    bool asked = false;
    std::array<uint8_t, 1024> sBlock{};
    uint16_t location = 0;
    bool found = false;
    // asked records that the S block search itself ran; found says only whether it located the
    // block.
    if (LocateSBlock(transport, work, sBlock, location, found)) {
        asked = true;
        if (found) {
            ReverseWords(sBlock.data(), sBlock.size());
            const auto block = uint16_t(address.block);
            // Which chip keeps the S block is the drive's business: its block numbers count on every chip.
            if (block == location || block == GetBe16(sBlock.data() + kSBlock0) ||
                block == GetBe16(sBlock.data() + kSBlock1))
                holder = "S block";
        }
    }
    const uint32_t blocksPerChip = page_.geometry.PhyBlksPerChip;
    // The ODBT search runs only after a successful S block search that found no match, and only
    // when the chip has more than 256 blocks.
    if (asked && holder.empty() && blocksPerChip > kOdbtWindow) {
        const int chip = FlashPageChip(page_.geometry, address);
        ReadSetup(transport, work, page_, kOdbtSearchRetry);
        uint32_t result = 0;
        asked = ToolStepWait(transport, work, StepWord(kStepSearchOdbt, uint32_t(address.be), uint32_t(chip)),
                             kOdbtWindow << 16 | blocksPerChip, result);
        const uint32_t odbt = result & 0xFFFF;
        // A result equal to blocksPerChip - 256 never counts as a hit; for example, with 1024
        // blocks, 768 is excluded. Otherwise the block is ODBT when the low 16 result bits equal
        // it.
        if (asked && odbt != blocksPerChip - kOdbtWindow && odbt == uint32_t(address.block)) holder = "ODBT";
        ReadSetupOff(transport, work, kOdbtSearchRetry);
    }
    CloseToolDrive(transport, work, true);
    return asked;
}

// The sector patterns fill every sector of the buffer: the dump shows, and a write sends, the
// first transferSectors of them.
void FlashPageSession::fillPattern(PagePattern pattern) {
    for (size_t i = 0; i < pageData_.size(); ++i) {
        // Patterns repeat per 512-byte sector: Ascending puts the value j at offset j, so byte 600
        // holds 88.
        const size_t j = i % kSectorSize;
        uint8_t value = 0;
        switch (pattern) {
        case PagePattern::Ascending: value = uint8_t(j % 256); break;
        case PagePattern::Descending: value = uint8_t(255 - j % 256); break;
        case PagePattern::Zeros: value = 0x00; break;
        case PagePattern::Ones: value = 0xFF; break;
        case PagePattern::FiftyFiveAa: value = j % 2 == 0 ? 0x55 : 0xAA; break;
        case PagePattern::FiveAA5: value = j % 2 == 0 ? 0x5A : 0xA5; break;
        }
        pageData_[i] = value;
    }
}

void FlashPageSession::clear(ToolEnvironment& env) {
    std::fill(pageData_.begin(), pageData_.end(), 0);
    std::fill(pageRef_.begin(), pageRef_.end(), 0);
    env.lines.clear();
}

void FlashPageSession::editByte(size_t index, uint8_t value) {
    if (index >= pageData_.size()) return;
    // pageRef_ keeps the byte being replaced; indexes past the buffer are ignored.
    pageRef_[index] = pageData_[index];
    pageData_[index] = value;
}

}  // namespace nalor
