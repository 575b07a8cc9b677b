/*
 * Reads each CE's ODBT image from the firmware with step 0x17, removes the table's own block from
 * its defect list, and stores the image in a binary file per BE and package under a folder named
 * by the port's serial, while a text summary lists every table. After ReverseOdbtWords the image
 * is read as big-endian 16-bit words, word 0 being the defect count. OdbtPlace picks the file and
 * the slot inside it, so several CEs share one package file.
 */
#include "llf/OdbtFiles.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "llf/Mailbox.h"
#include "platform/PathJoin.h"
#include "transport/FirmwareMemory.h"

namespace nalor {

namespace {

constexpr uint32_t kStepReadOdbt = 0x17;

// Lets File close its stream when it leaves scope, on every early return.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return {};
    // Text past 511 characters is cut off, since only the fixed buffer is kept.
    return std::string(text, std::min(size_t(n), sizeof text - 1));
}

void Note(std::vector<std::string>* notes, std::string text) {
    if (notes != nullptr) notes->push_back(std::move(text));
}

// Text mode: every LF goes to the file as CR LF.
bool WriteTextMode(std::FILE* file, std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return std::fwrite(out.data(), 1, out.size(), file) == out.size();
}

bool IsFolderName(std::string_view name) {
    // The serial must be one path level: not empty, not . or .., and with no slash or backslash.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// Creates one folder level; the parent must exist.
void MakeFolder(const std::string& path) {
    std::error_code ignored;
    // Errors, including an existing folder, are ignored; a missing folder shows up later as a
    // failed fopen.
    std::filesystem::create_directory(path, ignored);
}

bool ReadImage(Transport& transport, PortSlot& slot, OdbtImage& image) {
    SectorBuffer half;
    // Two 512-byte reads at kOdbtImageAddress and 512 bytes on fill the image before the word
    // order is reversed over the whole.
    for (uint32_t i = 0; i < 2; ++i) {
        if (ReadFwBlock(transport, slot, kOdbtImageAddress + i * 512, half) != kFwOk) return false;
        std::copy(half.begin(), half.end(), image.begin() + i * 512);
    }
    ReverseOdbtWords(image);
    return true;
}

}  // namespace

uint16_t OdbtWord(const OdbtImage& image, size_t index) {
    // Indexes past the trailer word read as 0 and, in SetOdbtWord, write nothing.
    if (index > kOdbtTrailerWord) return 0;
    return uint16_t(image[2 * index] << 8 | image[2 * index + 1]);
}

void SetOdbtWord(OdbtImage& image, size_t index, uint16_t value) {
    if (index > kOdbtTrailerWord) return;
    image[2 * index] = uint8_t(value >> 8);
    image[2 * index + 1] = uint8_t(value);
}

void ReverseOdbtWords(OdbtImage& image) {
    // Each whole 4-byte group is reversed in place; a tail shorter than 4 bytes stays as it is.
    for (size_t i = 0; i + 4 <= image.size(); i += 4) {
        std::swap(image[i], image[i + 3]);
        std::swap(image[i + 1], image[i + 2]);
    }
}

OdbtFilePlace OdbtPlace(const FlashGeometry& geometry, uint32_t x) {
    const uint32_t perPackage = std::max<uint32_t>(1, geometry.CEperPkg);
    // Without a 16-bit bus each channel has its own packages: CEperPkg 2 and x 5 (channel 1, CE 2)
    // give package 1 + 1 * 2 = 3 and slot 2 % 2 = 0.
    if (geometry.IOBus16 == 0) return {(x & 1) + ((x >> 1) / perPackage) * 2, (x >> 1) % perPackage};
    // Both channels of a CE share the package file: x mod 2 * CEperPkg gives every CE and channel
    // of the package its own slot (x mod CEperPkg would put two of them on one slot).
    return {(x >> 1) / perPackage, x % (2 * perPackage)};
}

std::string OdbtFolder(const std::string& baseFolder, const ProductionConfig& config, int portIndex) {
    // An out-of-range port index or a serial that is not a folder name gives an empty path, which
    // callers take as no folder.
    if (portIndex < 0 || size_t(portIndex) >= std::size(config.portSerial)) return {};
    const char* serial = config.portSerial[portIndex];
    const std::string_view name(serial, strnlen(serial, kSerialSize - 1));
    if (!IsFolderName(name)) return {};
    std::string folder = baseFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += kOdbtFolderName;
    folder += '/';
    folder += name;
    return folder;
}

std::string MakeOdbtFileName(const std::string& baseFolder, const ProductionConfig& config, int portIndex,
                             const FlashGeometry& geometry, uint32_t be, uint32_t x) {
    std::string folder = OdbtFolder(baseFolder, config, portIndex);
    if (folder.empty()) return {};
    // The package, not x, names the file, so the CEs of one package share it.
    return folder + Format("/ODBT_BE%u_PKG%u.bin", be, OdbtPlace(geometry, x).package);
}

int RemoveOwnBlock(OdbtImage& image, uint32_t be, uint32_t x, uint16_t block, std::vector<std::string>* notes) {
    uint16_t count = OdbtWord(image, 0);
    // Counts from kOdbtMaxEntries + 1 to 512 are clipped with a note; larger counts, like 0, skip
    // the search and report the content as wrong.
    if (count > kOdbtMaxEntries && count <= 512) {
        Note(notes, Format("BE=%u, Chip=%u, ODBT lists %u defect blocks; only the first %u are kept.", be, x, count,
                           unsigned(kOdbtMaxEntries)));
        count = kOdbtMaxEntries;
        SetOdbtWord(image, 0, count);
    }
    if (count >= 1 && count <= kOdbtMaxEntries) {
        // Only the first match is removed: the words after it move down one place, the count drops
        // by one and the trailer word is written back after the shift.
        for (size_t k = 1; k <= count; ++k) {
            if (OdbtWord(image, k) != block) continue;
            const uint16_t trailer = OdbtWord(image, kOdbtTrailerWord);
            for (size_t i = k; i <= count && i + 1 <= kOdbtTrailerWord; ++i) SetOdbtWord(image, i, OdbtWord(image, i + 1));
            SetOdbtWord(image, 0, uint16_t(count - 1));
            SetOdbtWord(image, kOdbtTrailerWord, trailer);
            return 1;
        }
    }
    // Reached when the block is not listed or the count is out of range; the image is left as it
    // was apart from any clipping.
    Note(notes, Format("BE=%u, Chip=%u, ODBT Block = 0x%04X(%u) content is WRONG.", be, x, unsigned(block),
                       unsigned(block)));
    return 0;
}

int SaveOdbtImage(const OdbtImage& image, const std::string& path, uint32_t slot) {
    // An existing file is opened for update so the other slots' images in it survive; only a
    // missing file is created.
    File file(std::fopen(path.c_str(), "r+b"));
    if (!file) file.reset(std::fopen(path.c_str(), "w+b"));
    if (!file) return 0;
    if (std::fseek(file.get(), long(slot) * long(kOdbtImageSize), SEEK_SET) != 0) return 0;
    if (std::fwrite(image.data(), 1, image.size(), file.get()) != image.size()) return 0;
    // The stream is released before fclose so the deleter does not close it twice, and fclose's
    // result catches a failed flush.
    return std::fclose(file.release()) == 0 ? 1 : 0;
}

std::string OdbtInfoText(const OdbtImage& image, uint32_t be, uint32_t x, uint16_t block) {
    const uint16_t count = OdbtWord(image, 0);
    std::string text = Format("BE%u, Chip%u, ODBT Block = 0x%04X(%u), defect count = %u\n", be, x, unsigned(block),
                              unsigned(block), unsigned(count));
    // A count beyond the list's room means the content is wrong: no entry lines then.
    if (count <= kOdbtMaxEntries) {
        for (size_t i = 1; i <= count; ++i) {
            const uint16_t entry = OdbtWord(image, i);
            text += Format("        defect block_%02zu = 0x%04x(%u)\n", i, unsigned(entry), unsigned(entry));
        }
    }
    text += "\n";
    return text;
}

int SaveOdbts(Transport& transport, PortSlot& slot, const ProductionConfig& config, const FlashGeometry& geometry,
              const std::string& baseFolder, std::vector<std::string>* messages) {
    auto message = [&](const std::string& text) {
        NALOR_TRACE(transport.trace, "[Save ODBT] %s\n", text.c_str());
        Note(messages, text);
    };

    const std::string folder = OdbtFolder(baseFolder, config, slot.portIndex);
    if (folder.empty()) {
        message("The port's serial number is not a folder name; no ODBT saved.");
        return 0;
    }
    std::string base = baseFolder;
    if (!base.empty() && base.back() != '/') base += '/';
    // MakeFolder makes one level at a time, so the shared ODBT folder is made before the port's
    // own.
    MakeFolder(base + kOdbtFolderName);
    MakeFolder(folder);

    int result = 1;
    const std::string infoPath = JoinPath(folder, kOdbtInfoFileName);
    // wb truncates any old summary; when it cannot be opened the binary files are still saved but
    // the result becomes 0.
    File info(std::fopen(infoPath.c_str(), "wb"));
    if (!info) {
        NALOR_TRACE(transport.trace, "[Save ODBT] Can not create %s, the ODBT summary is not written\n",
                    infoPath.c_str());
        result = 0;
    }

    const uint32_t beCount = std::min<uint32_t>(geometry.BENum, kMaxBe);
    const uint32_t xLimit = std::min<uint32_t>(2u * geometry.Chip, kMaxCePositions);
    const uint32_t xStep = geometry.Word ? 1u : 2u;
    for (uint32_t be = 0; be < beCount; ++be) {
        for (uint32_t x = 0; x < xLimit; x += xStep) {
            const uint16_t block = geometry.OdbtBlock[be][x];
            // A block of 0 marks a CE with no ODBT and is skipped.
            if (block == 0) continue;
            if (!WriteMailbox(transport, slot, 1, block) ||
                !WriteStepWord(transport, slot, StepWord(kStepReadOdbt, be, x))) {
                NALOR_TRACE(transport.trace, "[Save ODBT] Step 0x17 for BE %u, x %u not sent\n", be, x);
                // A mailbox failure ends the whole save at once with 0; File closes the summary on
                // the way out.
                return 0;
            }

            slot.errorCode = 0;
            OdbtImage image{};
            if (ReadImage(transport, slot, image)) {
                std::vector<std::string> notes;
                RemoveOwnBlock(image, be, x, block, &notes);
                for (const std::string& note : notes) message(note);
                const std::string path = MakeOdbtFileName(baseFolder, config, slot.portIndex, geometry, be, x);
                if (SaveOdbtImage(image, path, OdbtPlace(geometry, x).slot) == 0) {
                    message("Can not open file: " + path + " \n for saving ODBT");
                    result = 0;
                }
            } else {
                NALOR_TRACE(transport.trace, "[Save ODBT] Reading the ODBT of BE %u, x %u failed\n", be, x);
                result = 0;
            }

            if (!info) continue;
            // The summary uses a fresh read, since the first copy was already trimmed, and trims
            // it again with no notes so no message repeats.
            if (!ReadImage(transport, slot, image)) {
                NALOR_TRACE(transport.trace, "[Save ODBT] Reading the ODBT of BE %u, x %u failed\n", be, x);
                result = 0;
                continue;
            }
            RemoveOwnBlock(image, be, x, block, nullptr);
            if (!WriteTextMode(info.get(), OdbtInfoText(image, be, x, block))) result = 0;
        }
    }
    // A failed close of the summary also makes the result 0.
    if (info && std::fclose(info.release()) != 0) result = 0;
    return result;
}

}  // namespace nalor
