/*
 * Saves and restores the LLF firmware's lasting flash state as one checksummed file. Saving
 * serialises under the drive's lock through withFirmware and appends a 64-bit FNV-1a of every
 * preceding byte. Loading reads the whole file and checks the magic, version and checksum. It then
 * parses the tag, the running flag, the NAND and, from version 2, the system area into local
 * objects. The firmware's state is replaced only when all of that succeeds and the flash shape
 * matches, so any failure leaves the drive as it was.
 */
#include "sim/SimDriveState.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "sim/SimDriveStateBytes.h"
#include "sim/SimLlfFirmware.h"

namespace nalor::sim {
namespace {

constexpr char kMagic[8] = {'N', 'A', 'L', 'O', 'R', 'S', 'I', 'M'};
constexpr size_t kMaxFileBytes = size_t(1) << 31;

uint64_t Fnv1a(const uint8_t* data, size_t length) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

// This is null for any other firmware, which both Save and Load report as an error.
SimLlfFirmware* LlfFirmware(SimFirmware& firmware) { return dynamic_cast<SimLlfFirmware*>(&firmware); }

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open drive state file " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg yields -1 when the size cannot be found, and files over 2 GiB are refused before the
    // buffer is sized.
    if (size < 0 || uint64_t(size) > kMaxFileBytes) {
        error = "drive state file " + path + " is too large or unreadable";
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.resize(size_t(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        error = "cannot read drive state file " + path;
        return false;
    }
    return true;
}

}  // namespace

bool SaveSimDriveState(SimDrive& drive, const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    bool llf = false;
    drive.withFirmware([&](SimFirmware& firmware, SimFirmwareContext&) {
        const SimLlfFirmware* f = LlfFirmware(firmware);
        if (!f) return;
        llf = true;
        SimStateWriter out(bytes);
        out.bytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
        out.u32(kSimDriveStateVersion);
        out.u16(f->driveTag());
        out.u8(f->ramCodeRunning() ? 1 : 0);
        f->nand().save(out);
        f->systemArea().save(out);
    });
    if (!llf) {
        error = "the drive does not run the LLF firmware; it keeps no flash state";
        return false;
    }
    // The checksum covers everything from the magic through the system area and is appended last
    // by a temporary writer on the same vector.
    SimStateWriter(bytes).u64(Fnv1a(bytes.data(), bytes.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) ||
        !out.flush()) {
        error = "cannot write drive state file " + path;
        return false;
    }
    return true;
}

bool LoadSimDriveState(SimDrive& drive, const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    const std::string what = "drive state file " + path;
    // 20 bytes is the least that can hold the magic, the version and the checksum.
    if (bytes.size() < sizeof kMagic + 4 + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        error = what + " is not a simulator drive state";
        return false;
    }
    SimStateReader in(bytes.data() + sizeof kMagic, bytes.size() - sizeof kMagic);
    const uint32_t version = in.u32();
    if (version != kSimDriveStateVersion && version != 1) {
        error = what + " has version " + std::to_string(version) + ", expected " +
                std::to_string(kSimDriveStateVersion);
        return false;
    }
    // body excludes the trailing 8-byte checksum. The version is read and judged before the
    // checksum is compared.
    const size_t body = bytes.size() - 8;
    SimStateReader tail(bytes.data() + body, 8);
    if (tail.u64() != Fnv1a(bytes.data(), body)) {
        error = what + " is damaged or truncated (checksum mismatch)";
        return false;
    }
    SimStateReader reader(bytes.data() + sizeof kMagic + 4, body - sizeof kMagic - 4);
    const uint16_t tag = reader.u16();
    const uint8_t running = reader.u8();
    SimNand nand;
    std::string reason;
    SimSystemStore system;
    // remaining() must be 0, so trailing bytes are rejected. A version 1 file skips the system
    // section and leaves system default-constructed, and restoreSystemArea then installs that.
    if (!reader.ok() || running > 1 || !SimNand::Load(reader, nand, reason) ||
        (version >= 2 && !SimSystemStore::Load(reader, nand, system, reason)) || reader.remaining() != 0) {
        error = what + " is damaged: " + (reason.empty() ? std::string("bad header or trailing bytes") : reason);
        return false;
    }
    bool llf = false;
    bool fits = false;
    drive.withFirmware([&](SimFirmware& firmware, SimFirmwareContext& context) {
        SimLlfFirmware* f = LlfFirmware(firmware);
        if (!f) return;
        llf = true;
        fits = f->nand().sameShape(nand);
        if (fits) {
            f->restore(std::move(nand), tag, running != 0, context);
            f->restoreSystemArea(std::move(system));
        }
    });
    if (!llf) {
        error = "the drive does not run the LLF firmware; it keeps no flash state";
        return false;
    }
    if (!fits) {
        error = what + " was made for a flash of another geometry";
        return false;
    }
    return true;
}

}  // namespace nalor::sim
