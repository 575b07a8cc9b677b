/*
 * Copies a window of a binary file into controller SRAM and checks it by reading it back.
 * LoadCodeFile opens the file, unlocks vendor commands and writes zero-padded 512-byte blocks from
 * fileOffset to address. It then locks again and, only when the writes and the lock both worked,
 * calls Verify. Verify rereads the same file window and compares each block with what ReadFwBlock
 * returns. The FILE is closed by FileCloser when the unique_ptr leaves scope on every return path.
 */
#include "transport/CodeLoader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "transport/FirmwareMemory.h"
#include "transport/MemoryCommands.h"
#include "transport/ScsiTransfer.h"
#include "transport/VendorMode.h"

namespace nalor {
namespace {

// The deleter lets every early return of LoadCodeFile close the file.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads the next block of the image: at most 512 bytes and never past maxBytes, zero-padded.
// Returns the byte count, 0 at the end.
size_t NextBlock(std::FILE* file, SectorBuffer& block, uint32_t done, uint32_t maxBytes) {
    // Zeroing first pads a short final block: with maxBytes 0x300, the second block reads 0x100
    // bytes and its remaining 0x100 bytes stay zero.
    block.fill(0);
    if (done >= maxBytes) return 0;
    // maxBytes - done cannot underflow, because done < maxBytes was checked above.
    const size_t want = std::min<uint32_t>(kSectorBytes, maxBytes - done);
    return std::fread(block.data(), 1, want, file);
}

bool SeekTo(std::FILE* file, uint32_t offset) {
    // An offset past the end of a binary file still seeks; the first read then returns 0.
    return std::fseek(file, long(offset), SEEK_SET) == 0;
}

int Verify(Transport& transport, DriveLink& link, std::FILE* file, uint32_t fileOffset, uint32_t maxBytes,
           uint32_t address) {
    if (!SeekTo(file, fileOffset)) return kLoadFailed;
    SectorBuffer expected;
    SectorBuffer actual;
    // done advances by a full block even after a short read, matching the addresses that were
    // written. The comparison also covers the zero padding that went out with the last block.
    for (uint32_t done = 0; NextBlock(file, expected, done, maxBytes) != 0; done += kSectorBytes) {
        if (ReadFwBlock(transport, link, address + done, actual) != kFwOk) {
            NALOR_TRACE(transport.trace, "Failed!!\n");
            return kLoadFailed;
        }
        if (actual != expected) return kLoadMismatch;
    }
    // A read error ends the loop like end of file, so ferror decides between a full match and a
    // failed load.
    return std::ferror(file) ? kLoadFailed : kLoadOk;
}

}  // namespace

int LoadCodeFile(Transport& transport, DriveLink& link, const std::string& path, uint32_t fileOffset,
                 uint32_t maxBytes, uint32_t address) {
    NALOR_TRACE(transport.trace, "\nChecking for bin file:\n\"%s\"\n\n", path.c_str());
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        NALOR_TRACE(transport.trace, ">>>> Error <<<< File %s Not Exists!!\n\n", path.c_str());
        return kLoadFailed;
    }
    File file(std::fopen(path.c_str(), "rb"));
    NALOR_TRACE(transport.trace, "Open File %s %s", path.c_str(), file ? "OK!!\n\n" : "Failed!!\n\n");
    if (!file) return kLoadFailed;

    // Once this unlock succeeds, no path returns before the VcmdLock call below.
    if (VcmdUnlock(transport, link.deviceHandle) != 0) {
        NALOR_TRACE(transport.trace, "Failed!!\n\n");
        return kLoadFailed;
    }
    NALOR_TRACE(transport.trace, "Start Loading Code from file (Start at 0x%X)\n", address);

    bool writeFailed = false;
    uint32_t written = 0;
    // A failed seek skips the write loop and leaves written at 0, which the check below turns into
    // a failure.
    if (SeekTo(file.get(), fileOffset)) {
        SectorBuffer block;
        for (size_t got; (got = NextBlock(file.get(), block, written, maxBytes)) != 0; written += kSectorBytes) {
            const uint32_t at = address + written;
            NALOR_TRACE(transport.trace, "Write RAM from LBA: 0x%X ~ 0x%X ", at, at + uint32_t(got) - 1);
            // Each write sends the whole padded 512-byte block in block mode 1, whatever count was
            // read from the file.
            if (WriteMemorySram(transport, link.deviceHandle, at, block.data(), uint32_t(block.size()), 1) != 0) {
                NALOR_TRACE(transport.trace, "Failed!!\n");
                writeFailed = true;
                break;
            }
            NALOR_TRACE(transport.trace, "OK!!\n");
        }
    }
    // An image that loaded nothing (empty file, offset past its end, read error) is no success.
    if (!writeFailed && (written == 0 || std::ferror(file.get()))) {
        NALOR_TRACE(transport.trace, ">>>> Error <<<< No code loaded from %s (offset 0x%X)!!\n\n", path.c_str(),
                    fileOffset);
        writeFailed = true;
    }

    NALOR_TRACE(transport.trace, "Lock VCMD ");
    const bool locked = VcmdLock(transport, link.deviceHandle) == 0;
    NALOR_TRACE(transport.trace, "%s", locked ? "OK " : "Failed ");
    if (!writeFailed) NALOR_TRACE(transport.trace, "\n\n");
    // A failed lock fails the load even when every write worked; Verify runs only when the writes
    // and the lock both succeeded.
    if (!locked || writeFailed) return kLoadFailed;
    return Verify(transport, link, file.get(), fileOffset, maxBytes, address);
}

}  // namespace nalor
