/*
 * Saves the drive's S block, its code group or its parameter group to a binary file, and the
 * message list to a text file. Each drive save checks the port, prepares the drive with plain
 * identification and locates the S block into page.paramBlock through PrepareAndLocate. The group
 * saves then write that block back to the controller, load it with a step, take the group's
 * location and size from a word-reversed copy, and read the group's sectors from a controller
 * buffer. Every path that opened the drive closes it, and a group save that fails after creating
 * its file removes it.
 */
#include "tools/GroupSaves.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "llf/Mailbox.h"
#include "platform/Bytes.h"
#include "tools/BasicInfoTools.h"
#include "tools/ToolPreparation.h"
#include "tools/ToolSteps.h"
#include "tools/ToolText.h"

namespace nalor {
namespace {

// Controller address the two blocks of page.paramBlock are written back to before step
// kStepSBlockLoad.
constexpr uint32_t kSBlockWriteBack = 0x80400000;
// Controller address the group's sectors are read from after step kStepGroupRead.
constexpr uint32_t kGroupBuffer = 0x80300000;
constexpr uint8_t kStepSBlockLoad = 0x42;
constexpr uint8_t kStepGroupRead = 0x38;
constexpr uint32_t kStepGroupDone = 4;
constexpr uint16_t kCodeGroupSectors = 458;
constexpr uint16_t kShortCodeGroupSectors = 266;

// The path sits on its own line between the two sentences.
std::string CannotSave(const std::string& path) {
    return "Can not save file: \n" + path + "\nPlease select another file.";
}

void Box(ToolEnvironment& env, const std::string& text, const std::string& title) {
    env.ui.messageBox(text, title, MessageIcon::Exclamation);
}

// Nullopt both when the dialog is cancelled and when it returns an empty name, so callers only
// need one check.
std::optional<std::string> AskPath(ToolEnvironment& env, SaveKind kind, const std::string& title) {
    std::optional<std::string> path = env.saves.chooseSavePath(kind, title);
    if (!path || path->empty()) return std::nullopt;
    return WithDefaultExtension(*path, kind);
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    file.close();
    // Checked after close(), so a failure while flushing also reports false.
    return bool(file);
}

// The S block of the live slot into page.paramBlock, after the preparation. The device is open
// on true and closed on false.
bool PrepareAndLocate(ToolEnvironment& env, ToolPageState& page, PortSlot& slot, int port, const std::string& title,
                      uint16_t& location) {
    Transport& transport = env.drives.transport();
    ToolPreparationOptions options;
    options.identification = ToolIdentification::Plain;
    const ToolPreparationResult prepared = PrepareTool(env, slot, port, options);
    // Not opened means there is nothing to close; opened but not ready still has to be closed
    // below.
    if (!prepared.opened()) return false;
    bool found = false;
    if (!prepared.ready() || !LocateSBlock(transport, slot, page.paramBlock, location, found)) {
        CloseToolDrive(transport, slot, false);
        return false;
    }
    if (!found) {
        Box(env, "Can not find S Block in this SSD.", title);
        CloseToolDrive(transport, slot, false);
        return false;
    }
    return true;
}

enum class Group { Code, Param };

bool SaveGroup(ToolEnvironment& env, ToolPageState& page, Group group) {
    // The path is asked for before the drive is prepared, so cancelling the dialog leaves the
    // drive untouched.
    const std::string title = group == Group::Code ? "Save Code Group contents" : "Save Para Group contents";
    const int port = CheckToolPort(env);
    if (port < 0) return false;
    const std::optional<std::string> path = AskPath(env, SaveKind::Binary, title);
    if (!path) return false;
    PortSlot& slot = env.drives.slot(port);
    Transport& transport = env.drives.transport();
    uint16_t location = 0;
    if (!PrepareAndLocate(env, page, slot, port, title, location)) return false;

    // Failing to create the file closes the drive before the message box, since the box waits on
    // the user.
    std::ofstream file(*path, std::ios::binary | std::ios::trunc);
    if (!file) {
        CloseToolDrive(transport, slot, false);
        Box(env, CannotSave(*path), title);
        return false;
    }
    // Shared exit for every failure after the file exists: the partial file is deleted and the
    // drive closed; remove errors are ignored so cleanup always reaches CloseToolDrive.
    auto fail = [&] {
        file.close();
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
        CloseToolDrive(transport, slot, false);
        return false;
    };

    // The located S block is sent back as two controller blocks and loaded with step
    // kStepSBlockLoad before the group is read.
    if (!WriteControllerBlocks(transport, slot, kSBlockWriteBack, page.paramBlock.data(), 2) ||
        !WriteStepWord(transport, slot, kStepSBlockLoad))
        return fail();
    // A copy is reversed so the big-endian fields below can be read while page.paramBlock keeps
    // the drive's word order.
    std::array<uint8_t, 1024> sBlock = page.paramBlock;
    ReverseWords(sBlock.data(), sBlock.size());
    uint16_t groupLocation = 0;
    uint16_t sectors = 0;
    if (group == Group::Code) {
        groupLocation = GetBe16(sBlock.data() + 228);
        // The code group's size depends only on the ROM version, the parameter group's on S block
        // fields.
        sectors = CodeGroupSectors(slot.romVersion);
    } else {
        groupLocation = GetBe16(sBlock.data() + 224);
        const std::optional<uint16_t> n = ParamGroupSectors(sBlock);
        if (!n) {
            Box(env, "The S block gives no readable parameter group size.", title);
            return fail();
        }
        sectors = *n;
    }

    std::vector<uint8_t> data(size_t(sectors) * 512);
    // Sector count in the high half, location in the low half: 458 sectors at location 0x0010 give
    // 0x01CA0010.
    if (!ToolStep(transport, slot, kStepGroupRead, uint32_t(sectors) << 16 | groupLocation) ||
        !ReadControllerBlocks(transport, slot, kGroupBuffer, data.data(), sectors))
        return fail();
    // Only the parameter group is word-reversed before saving; the code group is written in the
    // order it was read.
    if (group == Group::Param) ReverseWords(data.data(), data.size());
    file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    file.close();
    if (!file) {
        Box(env, CannotSave(*path), title);
        return fail();
    }
    // Its result is ignored: the file is already complete at this point.
    WriteStepWord(transport, slot, kStepGroupDone);
    CloseToolDrive(transport, slot, false);
    return true;
}

}  // namespace

std::string WithDefaultExtension(const std::string& path, SaveKind kind) {
    // has_extension looks only at the last component, so "a.b/dump" becomes "a.b/dump.bin" while
    // "dump.dat" stays as it is.
    if (std::filesystem::path(path).has_extension()) return path;
    return path + (kind == SaveKind::Text ? ".txt" : ".bin");
}

uint16_t CodeGroupSectors(uint32_t romVersion) {
    return romVersion == kRomC || romVersion == kRomB ? kShortCodeGroupSectors : kCodeGroupSectors;
}

// Example: g=1024, byte 298=1 (m=2, p=2048), x=12 (unit=8) gives a=2, b=0+2+1=3, c=16+0=16, so
// 16+3×8=40 sectors.
std::optional<uint16_t> ParamGroupSectors(const std::array<uint8_t, 1024>& sBlock) {
    const uint16_t g = GetBe16(sBlock.data() + 304);
    const uint16_t x = sBlock[264];
    if (x < 9 || x > 24) return std::nullopt;
    const uint16_t m = uint8_t(1u << (sBlock[298] & 31));
    const uint32_t p = uint32_t(m) * g;
    const uint32_t unit = 1u << (x - 9);
    const uint16_t a = uint16_t(2 * (p / 2048) + ((p / 2) % 1024 != 0 ? 2 : 0));
    const uint16_t b = uint16_t(a / unit + 2 + (a % unit != 0 ? 1 : 0));
    const uint16_t c = uint16_t(2 * (4 * p / 1024) + ((4 * p) % 1024 != 0 ? 2 : 0));
    return uint16_t(c + b * unit);
}

bool SaveMessageLines(ToolEnvironment& env, const std::vector<std::string>& lines, const std::string& title) {
    const std::optional<std::string> path = AskPath(env, SaveKind::Text, title);
    if (!path) return false;
    std::string text;
    // Lines are joined with nothing between them, so any line breaks must already be in the lines.
    for (const std::string& line : lines) text += line;
    if (!WriteFile(*path, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
        Box(env, CannotSave(*path), title);
        return false;
    }
    return true;
}

bool SaveSBlock(ToolEnvironment& env, ToolPageState& page) {
    const std::string title = "Save S Block contents";
    const int port = CheckToolPort(env);
    if (port < 0) return false;
    PortSlot& slot = env.drives.slot(port);
    uint16_t location = 0;
    if (!PrepareAndLocate(env, page, slot, port, title, location)) return false;
    // The drive is closed before the save dialog, since only the block already in memory is
    // needed.
    CloseToolDrive(env.drives.transport(), slot, false);
    // The reversal is in place, so page.paramBlock stays word-reversed after return even when the
    // dialog is cancelled.
    ReverseWords(page.paramBlock.data(), page.paramBlock.size());
    const std::optional<std::string> path = AskPath(env, SaveKind::Binary, title);
    if (!path) return false;
    if (!WriteFile(*path, page.paramBlock.data(), page.paramBlock.size())) {
        Box(env, CannotSave(*path), title);
        return false;
    }
    return true;
}

bool SaveCodeGroup(ToolEnvironment& env, ToolPageState& page) { return SaveGroup(env, page, Group::Code); }

bool SaveParamGroup(ToolEnvironment& env, ToolPageState& page) { return SaveGroup(env, page, Group::Param); }

}  // namespace nalor
