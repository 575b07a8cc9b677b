// ODBT steps: 0x15 search, 0x16 place, 0x17 read, 0x18 defect scan, 0x19 program.
#include <algorithm>
#include <cstring>

#include "platform/Bytes.h"
#include "sim/SimLlfFirmware.h"
#include "sim/SimLlfFirmwareTool.h"

namespace nalor::sim {
namespace {

// The table is 512 big-endian 16-bit words: word 0 holds the count, words 1 to 510 the entries,
// word 511 the tag.
constexpr size_t kOdbtTableBytes = 1024;
constexpr size_t kOdbtTagWord = 511;

// The page format of earlier simulator versions (state files made with them): magic, tag, count,
// little-endian entries, FNV-1a checksum.
bool DecodeLegacyPage(const std::vector<uint8_t>& page, uint16_t& tag, std::vector<uint16_t>& entries) {
    // Legacy layout: "ODBT" in bytes 0 to 3, tag at 4, count at 6, entries from 8, then a 4-byte
    // checksum. 12 bytes is the size with no entries, and the size must match the count exactly;
    // for example, 3 entries need 8 + 6 + 4 = 18 bytes.
    if (page.size() < 12 || std::memcmp(page.data(), "ODBT", 4) != 0) return false;
    const size_t n = GetLe16(&page[6]);
    if (n > kSimMaxOdbtEntries || page.size() != 8 + 2 * n + 4) return false;
    // 32-bit FNV-1a offset basis and prime, run over every byte except the trailing checksum.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i + 4 < page.size(); ++i) h = (h ^ page[i]) * 16777619u;
    if (GetLe32(&page[page.size() - 4]) != h) return false;
    tag = GetLe16(&page[4]);
    entries.clear();
    for (size_t i = 0; i < n; ++i) entries.push_back(GetLe16(&page[8 + 2 * i]));
    return true;
}

bool OnList(const std::vector<SimNandPosition>& list, int be, int x) {
    return std::any_of(list.begin(), list.end(), [&](const SimNandPosition& p) { return p.be == be && p.x == x; });
}

}  // namespace

// The page is the station's ODBT table as the controller holds it: big-endian 16-bit words
// (the count, the blocks in ascending order, 0xFFFF up to word 510, the tag in word 511), each
// 32-bit group in controller word order. A page read (step 0x36) hands it out as it is.
std::vector<uint8_t> SimLlfFirmware::EncodeOdbtPage(uint16_t tag, const std::vector<uint16_t>& entries) {
    // The page is filled with 0xFF so that entry words past the count read 0xFFFF. At most 510
    // entries are written.
    std::vector<uint8_t> page(kOdbtTableBytes, 0xFF);
    const size_t n = std::min<size_t>(entries.size(), kSimMaxOdbtEntries);
    PutBe16(&page[0], uint16_t(n));
    for (size_t i = 0; i < n; ++i) PutBe16(&page[2 + 2 * i], entries[i]);
    PutBe16(&page[2 * kOdbtTagWord], tag);
    // This is the last step, so the whole page, count and tag included, ends up in controller word
    // order; DecodeOdbtTable with controllerOrder true undoes it.
    ReverseWords(page.data(), page.size());
    return page;
}

bool SimLlfFirmware::DecodeOdbtTable(const uint8_t* table, bool controllerOrder, uint16_t& tag,
                                     std::vector<uint16_t>& entries) {
    // Reversing a local copy leaves the caller's table untouched; the caller must supply at least
    // 1024 bytes.
    uint8_t words[kOdbtTableBytes];
    std::memcpy(words, table, sizeof words);
    if (controllerOrder) ReverseWords(words, sizeof words);
    const size_t n = GetBe16(words);
    // A count of 0 is rejected, and so is an erased page, whose count word 0xFFFF exceeds 510.
    if (n == 0 || n > kSimMaxOdbtEntries) return false;
    entries.clear();
    for (size_t i = 1; i <= n; ++i) {
        const uint16_t block = GetBe16(&words[2 * i]);
        // Entries must be strictly ascending. A padding word or a duplicate inside the counted
        // range makes the page not an ODBT.
        if (block == 0xFFFF || (!entries.empty() && block <= entries.back())) return false;
        entries.push_back(block);
    }
    tag = GetBe16(&words[2 * kOdbtTagWord]);
    return true;
}

bool SimLlfFirmware::DecodeOdbtPage(const std::vector<uint8_t>* page, uint16_t& tag, std::vector<uint16_t>& entries) {
    // A null page is one that was never programmed, so it holds no ODBT.
    if (!page) return false;
    // The current format needs the full 1024 bytes; a page that fails it is tried as the legacy
    // format.
    if (page->size() >= kOdbtTableBytes && DecodeOdbtTable(page->data(), true, tag, entries)) return true;
    return DecodeLegacyPage(*page, tag, entries);
}

// The low half of param is the top, clamped to the CE; the high half is the size, clamped to the
// top. Example: 0x00400800 on a 4096-block CE gives top 2048, size 64, base 1984, so blocks 1985
// to 2047 are used. A size of 0 or 1 leaves no block above base.
bool SimLlfFirmware::window(uint32_t param, uint32_t& base, uint32_t& top) const {
    top = std::min<uint32_t>(param & 0xFFFF, nand_.blocksPerCe());
    const uint32_t size = std::min<uint32_t>(param >> 16, top);
    base = top - size;
    return size > 1;
}

int SimLlfFirmware::findOdbt(int ce, uint32_t base, uint32_t top, uint16_t& tag, std::vector<uint16_t>& entries) const {
    // Searches downward from top - 1 and stops above base, so the highest block that decodes wins.
    for (uint32_t b = top; b-- > base + 1;) {
        if (DecodeOdbtPage(nand_.page(ce, b, 0), tag, entries)) return int(b);
    }
    return -1;
}

// The highest block of the window that erases well.
int SimLlfFirmware::placeOdbt(int ce, uint32_t base, uint32_t top) {
    // Only an erase that returns Done accepts a block; blocks marked bad are never erased here.
    for (uint32_t b = top; b-- > base + 1;) {
        if (!nand_.isBad(ce, b) && nand_.erase(ce, b) == SimNand::Erase::Done) return int(b);
    }
    return -1;
}

bool SimLlfFirmware::programOdbt(int ce, uint32_t block, uint16_t tag, const std::vector<uint16_t>& entries) {
    // An oversized list is refused before the erase, so the block keeps its old content.
    if (entries.size() > kSimMaxOdbtEntries) return false;
    if (nand_.erase(ce, block) != SimNand::Erase::Done) return false;
    const std::vector<uint8_t> page = EncodeOdbtPage(tag, entries);
    return nand_.program(ce, block, 0, page.data(), page.size());
}

// A drive formatted once: every CE carries an ODBT listing its marked blocks and itself.
void SimLlfFirmware::prebuildOdbts() {
    // A fixed window of the top 64 blocks of the CE, not the host's window.
    const uint32_t top = nand_.blocksPerCe();
    const uint32_t base = top > 64 ? top - 64 : 0;
    for (int be = 0; be < kSimMaxBe; ++be) {
        for (int x = 0; x < kSimMaxX; ++x) {
            const int ce = nand_.ceIndex(be, x);
            if (ce < 0) continue;
            // If programming fails, the next try places below that block. The loop ends at the
            // first successful program, or when no block is left, in which case the CE gets no
            // ODBT.
            for (int block = placeOdbt(ce, base, top); block >= 0; block = placeOdbt(ce, base, uint32_t(block))) {
                std::vector<uint16_t> entries;
                for (uint32_t b = 0; b < top; ++b) {
                    // The entries come out ascending because b ascends, and they include the
                    // ODBT's own block.
                    if (nand_.isBad(ce, b) || b == uint32_t(block)) entries.push_back(uint16_t(b));
                }
                if (programOdbt(ce, uint32_t(block), tagFor(be, x), entries)) break;
            }
        }
    }
}

void SimLlfFirmware::stepSearchOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    // An index of 64 or more still gets an answer but leaves the tables alone.
    const int index = TableIndex(int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF));
    uint32_t base = 0, top = 0;
    const bool usable = window(context.mailbox(1), base, top);
    uint16_t tag = 0;
    const int be = int((stepWord >> 8) & 0xFF), x = int((stepWord >> 16) & 0xFF);
    // A CE on the profile's odbtMissing list always reports "none".
    const bool hidden = OnList(plan_.tools.odbtMissing, be, x);
    const int block = ce >= 0 && usable && !hidden ? findOdbt(ce, base, top, tag, entries_) : -1;
    if (index < kSimTableEntries) {
        // Any window size other than the run's marks the CE for the tools' form of step 0x17.
        toolSearch_[size_t(index)] = (context.mailbox(1) >> 16) != kSimRunOdbtWindow;
        odbtBlocks_[size_t(index)] = block >= 0 ? uint32_t(block) : 0;
        defectCounts_[size_t(index)] = block >= 0 ? uint32_t(entries_.size()) : 0;
        publishTables(context);
    }
    // The result is the block found, or base for "none"; base can never be a found block.
    context.finishStep(block >= 0 ? uint32_t(block) : base);
}

void SimLlfFirmware::stepPlaceOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    const int index = TableIndex(int((stepWord >> 8) & 0xFF), int((stepWord >> 16) & 0xFF));
    uint32_t base = 0, top = 0;
    const bool usable = window(context.mailbox(1), base, top);
    // placeOdbt has already erased the chosen block, which is why the defect count goes back to 0.
    const int block = ce >= 0 && usable ? placeOdbt(ce, base, top) : -1;
    if (index < kSimTableEntries) {
        odbtBlocks_[size_t(index)] = block >= 0 ? uint32_t(block) : 0;
        defectCounts_[size_t(index)] = 0;
        publishTables(context);
    }
    context.finishStep(block >= 0 ? uint32_t(block) : base);
}

bool SimLlfFirmware::hasNewDefects(int be, int x) const {
    for (const SimNandBlockRef& ref : plan_.tools.newDefects) {
        if (ref.at.be == be && ref.at.x == x) return true;
    }
    return false;
}

bool SimLlfFirmware::toolOdbt(int be, int x, uint32_t block, uint32_t page, uint16_t& tag,
                              std::vector<uint16_t>& entries) const {
    const int ce = nand_.ceIndex(be, x);
    // Every page view first needs a decodable ODBT in page 0 of the block.
    if (!nand_.validBlock(ce, block) || !DecodeOdbtPage(nand_.page(ce, block, 0), tag, entries)) return false;
    // Keeps the entries ascending and free of duplicates, and never grows them past 510.
    auto insert = [&](uint32_t b) {
        auto at = std::lower_bound(entries.begin(), entries.end(), uint16_t(b));
        if ((at == entries.end() || *at != b) && entries.size() < kSimMaxOdbtEntries) entries.insert(at, uint16_t(b));
    };
    // The injected defects are merged into page 0's entries only while the new-defect page is
    // still unprogrammed. A programmed new-defect page, or any other non-zero page, is returned as
    // decoded, with no adjustment for the block itself.
    if (page == kSimNewDefectPage && hasNewDefects(be, x) && nand_.page(ce, block, page) == nullptr) {
        for (const SimNandBlockRef& ref : plan_.tools.newDefects) {
            if (ref.at.be == be && ref.at.x == x && ref.block < nand_.blocksPerCe()) insert(ref.block);
        }
    } else if (page != 0) {
        return DecodeOdbtPage(nand_.page(ce, block, page), tag, entries);
    }
    if (OnList(plan_.tools.odbtNoSelf, be, x)) {
        entries.erase(std::remove(entries.begin(), entries.end(), uint16_t(block)), entries.end());
    } else {
        insert(block);  // an ODBT always lists the block that holds it
    }
    return true;
}

// The run's form: status in the result, the tag in [2]. The tools' form (after a tools'
// search of the CE): status | loop << 16 in the result, page | (count + 1) << 16 in [2], where
// page names the newest table of the block and count the defects without the block itself.
void SimLlfFirmware::stepReadOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int be = int((stepWord >> 8) & 0xFF), x = int((stepWord >> 16) & 0xFF);
    const uint32_t block = context.mailbox(1) & 0xFFFF;
    const int index = TableIndex(be, x);
    const bool toolForm = index < kSimTableEntries && toolSearch_[size_t(index)];
    // While the retry countdown lasts, each read uses up one count and answers only the retry
    // status, without reading the flash.
    if (odbtRetryLeft_ > 0) {
        --odbtRetryLeft_;
        context.setMailbox(2, 0);
        context.finishStep(kSimOdbtStatusRetry);
        return;
    }
    uint16_t tag = 0;
    if (!toolOdbt(be, x, block, 0, tag, entries_)) {
        context.setMailbox(2, 0);
        context.finishStep(kSimOdbtStatusUnreadable);
        return;
    }
    // The image is encoded from the adjusted entries, not copied from the raw page.
    const std::vector<uint8_t> image = EncodeOdbtPage(tag, entries_);
    context.memory().write(kSimOdbtImage, image.data(), image.size());
    // The tables take the block the host named, even if no search found it there.
    if (index < kSimTableEntries) {
        odbtBlocks_[size_t(index)] = block;
        defectCounts_[size_t(index)] = uint32_t(entries_.size());
        publishTables(context);
    }
    if (!toolForm) {
        context.setMailbox(2, tag);
        context.finishStep(0);
        return;
    }
    // The count normally includes the ODBT's own block, giving count + 1 in the tools' terms; for
    // example, 3 defects plus the block give 4.
    uint32_t page = 0, loop = 0, count = uint32_t(entries_.size());
    // This call overwrites entries_ and the tag with the merged view. The image in memory keeps
    // the page 0 view.
    if (hasNewDefects(be, x) && toolOdbt(be, x, block, kSimNewDefectPage, tag, entries_)) {
        page = kSimNewDefectPage;
        loop = kSimNewDefectLoop;
        count = uint32_t(entries_.size());
    }
    context.setMailbox(2, page | count << 16);
    context.finishStep(loop << 16);
}

// Result: the high half counts the marked blocks found on this CE since its last ODBT program;
// a non-zero low half is a failure (1: no such CE, 2: method 2 without step 0x12, 3: range).
void SimLlfFirmware::stepScanDefects(SimFirmwareContext& context, uint32_t stepWord) {
    const int ce = stepCe(stepWord);
    const uint32_t range = context.mailbox(1);
    const uint32_t start = range & 0xFFFF;
    const uint32_t count = range >> 16;
    if (ce < 0) {
        context.finishStep(1);
        return;
    }
    // The counter lasts across scans until the CE's ODBT is programmed.
    uint32_t& found = scannedCount_[size_t(ce)];
    // Bit 24 of the step word selects method 2, which fails unless a scan has been opened.
    if ((stepWord & 0x01000000) && !scanOpen_) {
        context.finishStep(found << 16 | 2);
        return;
    }
    // start and count are both 16-bit, so their sum cannot overflow.
    if (start + count > nand_.blocksPerCe()) {
        context.finishStep(found << 16 | 3);
        return;
    }
    uint8_t* seen = scanned_.data() + size_t(ce) * nand_.blocksPerCe();
    // Each block is counted once. For example, scanning blocks 0 to 99 twice with two bad blocks
    // among them leaves found at 2.
    for (uint32_t b = start; b < start + count; ++b) {
        if (!seen[b] && nand_.isBad(ce, b)) {
            seen[b] = 1;
            ++found;
        }
    }
    publishDefectList(context, ce);
    context.finishStep(std::min<uint32_t>(found, 0xFFFF) << 16);
}

// Programs the ODBT of a CE into the block of the firmware's table, from the defect scans.
void SimLlfFirmware::stepProgramOdbt(SimFirmwareContext& context, uint32_t stepWord) {
    const int be = int((stepWord >> 8) & 0xFF);
    const int x = int((stepWord >> 16) & 0xFF);
    const int ce = stepCe(stepWord);
    const int index = TableIndex(be, x);
    // The window is the top 64 blocks below the host's blocks per chip, clamped to the flash.
    const uint32_t top = std::min<uint32_t>(geometry_.phyBlksPerChip, nand_.blocksPerCe());
    const uint32_t base = top > 64 ? top - 64 : 0;
    if (ce < 0 || index >= kSimTableEntries) {
        context.finishStep(0);
        return;
    }
    // The block comes from this CE's last search, place or read. A 0 ("not built") fails the check
    // below, since it is never above base.
    const uint32_t block = odbtBlocks_[size_t(index)] & 0xFFFF;
    if (block <= base || block >= top) {
        context.finishStep(0);
        return;
    }
    entries_.clear();
    const uint8_t* seen = scanned_.data() + size_t(ce) * nand_.blocksPerCe();
    // The entries are the blocks marked by the scans plus the ODBT's own block, ascending.
    for (uint32_t b = 0; b < nand_.blocksPerCe() && entries_.size() <= kSimMaxOdbtEntries; ++b) {
        if (seen[b] || b == block) entries_.push_back(uint16_t(b));
    }
    // Result 0 means nothing was programmed; 1 means success.
    if (!programOdbt(ce, block, tagFor(be, x), entries_)) {
        context.finishStep(0);
        return;
    }
    defectCounts_[size_t(index)] = uint32_t(entries_.size());
    publishTables(context);
    // Clearing the marks and the counter makes the next scans count only what is found after this
    // program.
    std::fill_n(scanned_.data() + size_t(ce) * nand_.blocksPerCe(), nand_.blocksPerCe(), uint8_t(0));
    scannedCount_[size_t(ce)] = 0;
    context.finishStep(1);
}

}  // namespace nalor::sim
