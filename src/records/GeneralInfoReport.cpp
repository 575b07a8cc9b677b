/*
 * Builds the general info report from the summary report and the run's values. OpenGeneralInfo
 * creates the report once, with the summary's start time. UpdateGeneralInfo copies the end time
 * and the pass and error counts. Only when a RAM code text is given does it also write the
 * station, flash, card and device entries. The text helpers turn raw flash geometry and codes into
 * the report's wording.
 */
#include "records/GeneralInfoReport.h"

#include <array>
#include <cstdio>
#include <utility>

#include "records/ReportProfile.h"
#include "records/SummaryReport.h"

namespace nalor {

namespace {

constexpr uint32_t kMlcEnduranceLimit = 5000;

constexpr std::array<std::pair<std::string_view, const char*>, 5> kMakerNames = {{
    {"EC", "SAMSUNG"},
    {"98", "TOSHIBA "},
    {"AD", "HYNIX"},
    {"2C", "MICRON"},
    {"89", "INTEL"},
}};

}  // namespace

std::string FlashTypeText(uint32_t flashTypeNumber, uint32_t pageSize) {
    char text[32];
    // A type number up to kMlcEnduranceLimit reads as MLC, one above it as SLC, and the page size
    // is shown in KB: 5000 with 16384 gives "MLC_16K".
    std::snprintf(text, sizeof text, flashTypeNumber <= kMlcEnduranceLimit ? "MLC_%uK" : "SLC_%uK", pageSize >> 10);
    return text;
}

std::string FlashMakerName(std::string_view makerCode) {
    for (const auto& [code, name] : kMakerNames) {
        if (code == makerCode) return name;
    }
    // A maker code that is not in the table is written as given.
    return std::string(makerCode);
}

std::string FlashNumberText(std::string_view flashParamFileName) {
    constexpr size_t kPrefix = 4;
    constexpr size_t kSuffix = 7;
    // Four leading and seven trailing characters are dropped: a 15-character name keeps its middle
    // four, and a name of 11 or fewer characters gives an empty text.
    if (flashParamFileName.size() <= kPrefix + kSuffix) return std::string();
    return std::string(flashParamFileName.substr(kPrefix, flashParamFileName.size() - kPrefix - kSuffix));
}

std::string FlashCapacityText(uint32_t blocksPerPackage, uint32_t pagesPerBlock, uint32_t pageSize) {
    // Wide enough for any geometry: 16-bit blocks x 32-bit pages x 22-bit KB fits in 64 bits.
    const uint64_t kb = uint64_t(blocksPerPackage) * pagesPerBlock * (pageSize / 1024);
    char text[48];
    // kb >> 20 counts whole GiB, times 8 for gigabits: 4096 blocks of 256 pages of 16384 bytes
    // give 16777216 KB, then 16, then "128G bit". Under 1 GiB reads as 0, as does any page size
    // below 1024.
    std::snprintf(text, sizeof text, "%lluG bit", static_cast<unsigned long long>((kb >> 20) * 8));
    return text;
}

std::string CardCapacityText(uint32_t maxLba) {
    char text[64];
    // 0x1000000 sectors give 16777216 / 2 / 1024 / 1024, shown as "0x1000000 Sector,8.00G Byte".
    std::snprintf(text, sizeof text, "0x%X Sector,%.2fG Byte", maxLba, double(maxLba) / 2 / 1024 / 1024);
    return text;
}

bool OpenGeneralInfo(const std::string& path, const std::string& summaryPath) {
    ReportProfile info(path);
    // An existing report keeps its start time; only a new report takes it from the summary.
    if (info.exists()) return true;
    info.set(kReportTimeSection, "Start Time", ReportProfile(summaryPath).readString(kReportTimeSection, "Start Time"));
    return info.save();
}

bool UpdateGeneralInfo(const std::string& path, const std::string& summaryPath, const GeneralInfoValues& values) {
    const ReportProfile summary(summaryPath);
    ReportProfile info(path);
    info.set(kReportTimeSection, "End Time", summary.readString(kReportTimeSection, "End Time"));
    const int64_t good = summary.readInt(kReportResultSection, "Pass");
    const int64_t bad = summary.readInt(kReportResultSection, "TotalErrorCount");
    info.setInt(kReportResultSection, "Good", good);
    info.setInt(kReportResultSection, "Bad", bad);
    // Total is the sum of the summary's Pass and TotalErrorCount.
    info.setInt(kReportResultSection, "Total", good + bad);
    // Without a RAM code text, only the time and result entries are saved.
    if (values.ramCodeText.empty()) return info.save();

    constexpr const char* kGeneral = "General Info";
    info.set(kGeneral, "TestStation", values.stationType);
    info.set(kGeneral, "WorkingNo", values.workOrder);
    info.set(kGeneral, "BOM No.", values.bom);
    info.set(kGeneral, "ModelName", "VARERORI QZ7150");
    info.set(kGeneral, "MPVersion", values.stationVersionText);
    info.set(kGeneral, "Controller", values.run.controllerType);
    info.set(kGeneral, "TesterFWver", values.ramCodeText);

    const RunReportValues::Snapshot& run = values.run;
    // A zero blocksPerPackage skips the flash section, and a zero maxLba below likewise skips the
    // card and device entries.
    if (run.blocksPerPackage != 0) {
        constexpr const char* kFlash = "Flash Info";
        info.set(kFlash, "Flh_Type", FlashTypeText(values.flashTypeNumber, run.pageSize));
        info.set(kFlash, "Flh_MakerCode", FlashMakerName(run.makerCode));
        info.set(kFlash, "Flh_Number", FlashNumberText(run.flashParamFileName));
        info.set(kFlash, "Flh_Capacity", FlashCapacityText(run.blocksPerPackage, run.pagesPerBlock, run.pageSize));
        info.set(kFlash, "Flh_ID", run.flashIdText);
    }
    if (run.maxLba != 0) {
        info.set("Card Info", "Capacity", CardCapacityText(run.maxLba));
        info.set("Device Info", "ControllerType", "QZ7150");
    }
    return info.save();
}

}  // namespace nalor
