// BuildSystemAreaContent: read the firmware's parameter block, complete it, write it back.
#include "llf/SystemAreaContent.h"

#include <cstring>
#include <string>

#include "config/GeometryList.h"
#include "config/ParamFile.h"
#include "llf/ParamLoad.h"
#include "transport/ResultCodes.h"
#include "config/SerialNumbers.h"
#include "config/SharedConfig.h"
#include "llf/Mailbox.h"
#include "transport/FirmwareMemory.h"

namespace nalor {
namespace {

constexpr size_t kHalf = kParamBlockSize / 2;

bool Fail(PortSlot& slot, int32_t code) {
    slot.errorCode = code;
    return false;
}

// A failure whose helper has already set the code; kErrUncodedStep if it has not.
bool Failed(PortSlot& slot) {
    if (slot.errorCode == 0) slot.errorCode = kErrUncodedStep;
    return false;
}

bool ReadImage(Transport& transport, PortSlot& slot, ParamBlock& image) {
    for (size_t half = 0; half < 2; ++half) {
        const uint32_t address = kParamBlockAddress + uint32_t(half * kHalf);
        SectorBuffer sector{};
        if (ReadFwBlock(transport, slot, address, sector) != kFwOk) {
            NALOR_TRACE(transport.trace, "[SystemAreaContent] Read FW RAM 0x%08X Failed!!\n", address);
            return Fail(slot, kFwSlotError);
        }
        std::memcpy(image.bytes.data() + half * kHalf, sector.data(), kHalf);
    }
    image.reverseWords();
    return true;
}

bool WriteHalf(Transport& transport, PortSlot& slot, const ParamBlock& controllerOrder, size_t half,
               uint32_t base) {
    SectorBuffer sector{};
    std::memcpy(sector.data(), controllerOrder.bytes.data() + half * kHalf, kHalf);
    const uint32_t address = base + uint32_t(half * kHalf);
    if (WriteSlotFwBlock(transport, slot, address, sector) != kFwOk) {
        NALOR_TRACE(transport.trace, "[SystemAreaContent] Write FW RAM 0x%08X Failed!!\n", address);
        if (slot.errorCode == 0) slot.errorCode = kFwSlotError;  // an unlock failure sets none
        return false;
    }
    return true;
}

// The serial the drive gets, or false with code 50: a drive never receives a serial that is
// empty, without digits, wrapped around or not saved as used.
bool TakeSerial(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, std::string& serial) {
    if (env.station.sharedConfig != nullptr) {
        SerialTake take = TakeSerialForPort(*env.station.sharedConfig, slot.portIndex, env.transport.trace);
        if (!take.ok()) {
            NALOR_TRACE(env.transport.trace, "[SystemAreaContent] Port %d: no serial number: %s\n",
                        slot.portIndex + 1, take.reason.c_str());
            return Fail(slot, kErrSerialSave);
        }
        serial = std::move(take.serial);
        return true;
    }
    // No station record to take from (a run outside the station, such as a tool or a test): the
    // run's own copy gives the serial, and there is no base serial to increase or save.
    if (slot.portIndex < 0 || slot.portIndex >= int(std::size(config.portSerial))) return Fail(slot, kErrSerialSave);
    serial = config.askSerial != 0 ? SerialFieldText(config.portSerial[slot.portIndex])
                                   : SerialFieldText(config.serial);
    return true;
}

}  // namespace

bool BuildSystemAreaContent(LlfEnv& env, PortSlot& slot, const ProductionConfig& config, uint32_t ramCodeVersion) {
    Transport& transport = env.transport;
    StationContext& station = env.station;
    const StationSettings& settings = station.settings;

    ParamBlock image;
    if (!ReadImage(transport, slot, image)) return false;

    SetControllerBytes(image, slot.romVersion, settings.asic);

    GeometryList unusedGeometry;
    if (config.iniPath[0] != '\0' && config.iniFileName[0] != '\0' &&
        !LoadFlashParams(FlashParamSource::Flash, slot, config, image, unusedGeometry, env.ui, station.stationFolder))
        return Failed(slot);

    const bool mayAdopt = station.skipStart.load() == 0 && station.skipNext.load() == 0;
    station.slcTable.exchange(std::span<uint8_t, kSlcTableSize>(image.bytes.data() + sysarea::kSlcTable, kSlcTableSize),
                              mayAdopt);

    SetSystemAreaValues(image, slot, settings.bch);
    station.slcTable.setEraseEndurance(uint16_t(image.get(sysarea::kEraseEndurance, 2)));
    CopySystemAreaBlocks(image, slot);

    uint32_t dramSizeMb = 0;
    if (!LoadDramParams(image, slot, config, env.ui, dramSizeMb, station.stationFolder)) return Failed(slot);

    image.put(sysarea::kStationVersion, 2, slot.toolVersion);
    image.put(sysarea::kRamCodeVersion, 4, ramCodeVersion);
    image.put(sysarea::kComposeDate, 4, ComposeDateWord(transport.clock.localTime()));

    const size_t modelLength = strnlen(config.model, kModelSize - 1);
    if (modelLength != 0) PutModelName(image, std::string_view(config.model, modelLength));

    // With the station's record the take always decides: the base serial in the configuration
    // file may differ from this run's copy, and an empty one must stop the run.
    if (station.sharedConfig != nullptr || config.askSerial != 0 || config.serial[0] != '\0') {
        std::string serial;
        if (!TakeSerial(env, slot, config, serial)) return false;
        PutSerialNumber(image, serial);
    }

    PutFirmwareRevision(image, std::string_view(config.firmVer, strnlen(config.firmVer, kFirmVerSize - 1)),
                        ramCodeVersion);

    // The production-information byte belongs to this run's composition only; the station's
    // record is never written here, and the run's copy is read-only to the builder.
    const uint8_t productionInfo = settings.uiMode != 0 ? 1 : 0;
    if (!PutSelfTestSettings(image, config, productionInfo))
        NALOR_TRACE(transport.trace, "[SystemAreaContent] Self test pattern list cut to %u entries\n",
                    unsigned(sysarea::kPatternsLength));

    const int32_t goodGroups = slot.groupCount > slot.badGroups ? slot.groupCount - slot.badGroups : 0;
    image.put(sysarea::kGoodGroups, 4, uint32_t(goodGroups));

    const bool sortingBoard = config.testMode == 3;
    ParamBlock sorting;
    if (sortingBoard) {
        sorting = image;
        GeometryList sortingGeometry;
        if (!LoadFlashParams(FlashParamSource::Sorting, slot, config, sorting, sortingGeometry, env.ui, station.stationFolder))
            return Failed(slot);
        sorting.reverseWords();
    }
    image.reverseWords();

    for (size_t half = 0; half < 2; ++half) {
        if (!WriteHalf(transport, slot, image, half, kParamBlockAddress)) return false;
        if (sortingBoard && !WriteHalf(transport, slot, sorting, half, sysarea::kSecondImageAddress)) return false;
    }
    return true;
}

}  // namespace nalor
