/*
 * Produces the Flash Info text. FlashInfo reads the BE, CE and channel counts from the drive, and
 * overrides them with the flash parameter file's values when the configuration names such a file.
 * It then checks each BE, reads the ID table into the slot, builds the presence map against the
 * file's expected ID, and lists the IDs, the package, the board status and the grid. For two
 * first-ID values it also appends the ONFI page.
 */
#include "tools/FlashInfo.h"

#include <algorithm>
#include <cstring>

#include "config/ParamBlock.h"
#include "llf/FlashParamApply.h"
#include "llf/Mailbox.h"
#include "platform/Bytes.h"
#include "tools/SsdInfoText.h"
#include "tools/ToolPreparation.h"
#include "tools/ToolSteps.h"
#include "tools/ToolText.h"
#include "transport/Identification.h"

namespace nalor {
namespace {

constexpr uint8_t kStepGeometry1 = 0x04;
constexpr uint8_t kStepBeCheck = 0x0D;
constexpr uint8_t kStepFlashIds = 0x0E;
constexpr uint32_t kStepOnfiPage = 0xEC32;
constexpr uint32_t kFlashIdAddress = 0x80010000;
constexpr size_t kExpectedIdOffset = 496;
constexpr int kGridBes = 4;
constexpr int kGridCes = 8;
const char* const kGridRule = "\r\n|----------------------------+---------------+---------------+---------------|";

void AddOnfiPage(ToolEnvironment& env, PortSlot& slot) {
    Transport& transport = env.drives.transport();
    std::array<uint8_t, 512> onfi{};
    // If any step fails, or the page does not start with ONFI after word reversal, nothing is
    // added.
    if (!ToolStep(transport, slot, kStepOnfiPage, 256) ||
        !ReadControllerBlocks(transport, slot, kFlashIdAddress, onfi.data(), 1))
        return;
    ReverseWords(onfi.data(), onfi.size());
    if (std::memcmp(onfi.data(), "ONFI", 4) != 0) return;
    env.lines.add("\r\n");
    // The manufacturer is bytes 32 to 43 and the model bytes 44 to 63 of the reversed page.
    env.lines.add("Device manufacturer: " + FieldText(onfi.data() + 32, 12) + "\r\n");
    env.lines.add("Device model: " + FieldText(onfi.data() + 44, 20) + "\r\n");
    std::string line = "    parameter[0~9] = ";
    for (int i = 0; i < 10; ++i) line += ToolFormat("%02X ", unsigned(onfi[size_t(i)]));
    env.lines.add(line + "\r\n");
}

}  // namespace

std::vector<std::string> FlashGridLines(const std::array<uint8_t, 64>& presence) {
    std::vector<std::string> lines = {
        "\r\n|----------------------------------------------------------------------------|",
        "\r\n|                [ BE_00 ]   |   [ BE_01 ]   |   [ BE_02 ]   |   [ BE_03 ]   |",
        kGridRule,
        "\r\n|             [CH_00] [CH_01]|[CH_00] [CH_01]|[CH_00] [CH_01]|[CH_00] [CH_01]|",
        kGridRule,
    };
    for (int ce = 0; ce < kGridCes; ++ce) {
        std::string line = ToolFormat("\r\n| [CE_%02u] ==> ", unsigned(ce));
        for (int be = 0; be < kGridBes; ++be) {
            for (int ch = 0; ch < 2; ++ch) {
                // Index example: BE 2, channel 1, CE 3 reads presence[2*16 + 8 + 3], which is
                // presence[43].
                const uint8_t status = presence[size_t(be * 16 + ch * 8 + ce)];
                // Absent shows as -, a match as FSH and any other status as X; channel 0 is
                // followed by a space, and channel 1 closes the BE column with a bar.
                line += status == kFlashAbsent ? " [ - ] " : status == kFlashMatches ? " [FSH] " : " [ X ] ";
                line += ch == 0 ? " " : "|";
            }
        }
        lines.push_back(line);
        if (ce + 1 < kGridCes) lines.push_back(kGridRule);
    }
    lines.push_back("\r\n ----------------------------------------------------------------------------\r\n\r\n");
    return lines;
}

bool FlashInfo(ToolEnvironment& env, PortSlot& slot) {
    Transport& transport = env.drives.transport();
    uint32_t w1 = 0;
    if (!WriteStepWord(transport, slot, kStepGeometry1) || !ReadMailbox(transport, slot, 1, w1)) return false;
    // Mailbox word 1 holds the BE count in byte 0 and the CE count in byte 1; any nonzero byte 2
    // means two channels.
    int bes = uint8_t(w1);
    int ces = uint8_t(w1 >> 8);
    int channels = uint8_t(w1 >> 16) != 0 ? 2 : 1;
    int cePerPackage = 0;
    bool havePackage = false;
    std::array<uint8_t, 5> expected{};
    if (ConfigNamesFlashIni(env.config)) {
        ParamBlock image;
        FlashGeometry local{};
        // On success the file's geometry replaces the drive's, and the expected ID comes from
        // bytes 496 to 500 of the image. On failure the drive's counts stay, the expected ID stays
        // zero and the error code is set.
        if (ApplyFlashParamFile(transport, env.ui, slot, env.config, image, local, env.station.stationFolder)) {
            bes = local.BENum;
            ces = local.Chip;
            channels = local.Word ? 2 : 1;
            cePerPackage = local.CEperPkg;
            havePackage = true;
            std::copy_n(image.bytes.begin() + kExpectedIdOffset, expected.size(), expected.begin());
        } else {
            slot.errorCode = kToolErrFlashIni;
        }
    }

    // Every BE must answer its check step with a result of 0; any other result, or a failed step,
    // ends the action.
    for (int be = 0; be < bes; ++be) {
        uint32_t result = 0;
        if (!WriteStepWord(transport, slot, StepWord(kStepBeCheck, uint32_t(be), 0)) ||
            !PollResult(transport, slot, result) || result != 0)
            return false;
    }
    if (!WriteStepWord(transport, slot, kStepFlashIds) ||
        !ReadControllerBlocks(transport, slot, kFlashIdAddress, slot.flashIdBuffer.data(), 1))
        return false;
    ReverseWords(slot.flashIdBuffer.data(), slot.flashIdBuffer.size());
    // The leading reversed ID bytes become the reference ID, which decides whether the ONFI page
    // is read at the end.
    std::copy_n(slot.flashIdBuffer.begin(), slot.refFlashId.size(), slot.refFlashId.begin());

    FlashIdentity check;
    check.flashIdBuffer = slot.flashIdBuffer;
    check.refFlashId = expected;
    // The map is built on a copy that carries the file's expected ID rather than the drive's own
    // first ID, and the result is copied back into the slot.
    BuildFlashPresenceMap(transport, check);
    slot.flashPresence = check.flashPresence;

    env.lines.add(ToolFormat("\r\nFlash ID from Ini file: 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X\n", expected[0],
                             expected[1], expected[2], expected[3], expected[4]));
    env.lines.add("\r\n");
    // The package is named from the CEs per package only when the file was applied: 1, 2 and 4
    // give SDP, DDP and QDP.
    const char* package = !havePackage         ? "Unknown"
                          : cePerPackage == 1 ? "SDP"
                          : cePerPackage == 2 ? "DDP"
                          : cePerPackage == 4 ? "QDP"
                                              : "Unknown";
    env.lines.add(std::string("\r\nPackage: ") + package);
    env.lines.add(ToolFormat("\r\nSSD Board Status (CE, BE, CH)    -> [%02u, %02u, %02u]\r\n", unsigned(ces),
                             unsigned(bes), unsigned(channels)));

    // The ID table holds four BEs of eight CEs and two channels.
    const int idBes = std::min(bes, kGridBes);
    const int idCes = std::min(ces, kGridCes);
    // At most 4 BEs and 8 CEs are listed, matching the grid.
    int n = 1;
    for (int be = 0; be < idBes; ++be) {
        for (int ce = 0; ce < idCes; ++ce) {
            for (int ch = 0; ch < channels; ++ch) {
                std::string line =
                    ToolFormat("    %02d IDs (BE-%02d, CE-%02d, CH-%02d) -> ", n++, be, ce, ch);
                // Each ID is 5 bytes at be*10 + ce*40 + ch*5; BE 1, CE 2, channel 1 starts at byte
                // 95.
                const uint8_t* id = slot.flashIdBuffer.data() + be * 10 + ce * 40 + ch * 5;
                for (int i = 0; i < 5; ++i) line += ToolFormat("0x%02X ", unsigned(id[i]));
                env.lines.add(line + "\r\n");
            }
        }
    }
    env.lines.add("\r\n");
    for (const std::string& line : FlashGridLines(slot.flashPresence)) env.lines.add(line);

    // The ONFI page is read only when the first reference ID byte is one of these two values.
    if (slot.refFlashId[0] == 0x2C || slot.refFlashId[0] == 0x89) AddOnfiPage(env, slot);
    return true;
}

}  // namespace nalor
