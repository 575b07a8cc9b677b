/*
 * Reads and writes the station's production configuration as a sectioned key=value profile file,
 * and lists the configuration files in a folder. LoadConfig resets the record, reads every key
 * with a default, turns numbers into values through ParseNumber, replaces the DRAM file when an
 * ASIC is set, and reads the test patterns up to the first 0. Saving runs the other way:
 * ConfigEntries gives ordered section, key and text triples, FormatConfig joins them with CRLF
 * line ends and a header at each change of section, and SaveConfig writes the whole text in one
 * call to WriteFileWhole. ListConfigFiles collects and sorts the .cfg names in a folder and traces
 * them as a numbered table.
 */
#include "config/ConfigFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "config/StationSettings.h"
#include "platform/AtomicFile.h"
#include "platform/ProfileFile.h"

namespace nalor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRule =
    "===========================================================================";

// Uppercase hex with a 0x prefix, e.g. 30 gives "0x1E", which ParseNumber reads back as 30; 16
// bytes hold "0x", eight digits and the terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A record field as text: up to its terminator or its size, and never past a line break,
// which would split the key line.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    // strnlen stops at N, so a field that fills its whole array with no terminator is still read
    // only up to its end; "ABC\r\nX" gives "ABC", and text with no line break is kept whole.
    size_t n = strnlen(field, N);
    std::string_view text(field, n);
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

// Matches ".cfg" in any letter case by setting bit 0x20 of each letter, so "A.CFG" and "b.Cfg"
// pass; names shorter than four characters are refused.
bool IsCfgName(const std::string& name) {
    if (name.size() < 4) return false;
    const char* ext = name.c_str() + name.size() - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'c' && (ext[2] | 0x20) == 'f' &&
           (ext[3] | 0x20) == 'g';
}

}  // namespace

// A "0x" or "0X" prefix selects hexadecimal, otherwise decimal; reading stops at the first
// character that is not a digit and keeps what was read. "0x1E" gives 30, "30ab" gives 30, "-5",
// "" and "0x" give 0, and larger values wrap modulo 2^32.
uint32_t ParseNumber(std::string_view text) {
    uint32_t value = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (char c : text.substr(2)) {
            uint32_t digit;
            if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
            else break;
            // Each digit shifts in four bits, so digits past the eighth push the highest ones out.
            value = (value << 4) | digit;
        }
        return value;
    }
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10u + uint32_t(c - '0');
    }
    return value;
}

int LoadConfig(TraceSink& trace, const std::string& path, ProductionConfig& config) {
    // Passes a default-constructed StationSettings and leaves the working folder argument at its
    // default.
    return LoadConfig(trace, StationSettings{}, path, config);
}

int LoadConfig(TraceSink& trace, const StationSettings& settings, const std::string& path,
               ProductionConfig& config, const std::string& workingFolder) {
    ProfileFile ini;
    std::error_code ec;
    // A missing path and a path that is not a regular file (a folder, say) fail alike; the reset
    // below has not run yet, so the caller's record is left unchanged and 0 is returned.
    if (!fs::is_regular_file(path, ec) || !ProfileFile::Load(path, ini)) {
        NALOR_TRACE(trace, "\"%s\" File Not Exist!!\n", path.c_str());
        NALOR_TRACE(trace, "Load Config File Failed\n\n");
        return 0;
    }
    // The defaults are written in the same 0x form the file is saved in, so "0x1E" gives 30; a key
    // that is present but not a number gives 0, not the default.
    auto number = [&](const char* section, const char* key, const char* def) {
        char text[kPathSize];
        ini.readString(section, key, def, text);
        return ParseNumber(text);
    };

    // Starts from a fresh record, so fields with no key here keep the record's own defaults and
    // the pattern array starts all zero.
    config = ProductionConfig{};
    ini.readString("LLF_CONF", "LLF_PATH", "", config.llfPath);
    ini.readString("LLF_CONF", "LLF_FILENAME", "", config.llfFileName);
    ini.readString("LLF_CONF", "INI_PATH", "", config.iniPath);
    ini.readString("LLF_CONF", "INI_FILENAME", "", config.iniFileName);
    ini.readString("LLF_CONF", "DRAMINI_PATH", "", config.dramIniPath);
    ini.readString("LLF_CONF", "DRAMINI_FILENAME", "", config.dramIniFileName);
    config.llfLoadAddr = number("LLF_CONF", "LLF_LOAD_ADDR", "0x28800");
    config.llfOpJmpAddr = number("LLF_CONF", "LLF_OP_JMP_ADDR", "0x0");
    config.llfOpJmpAddrNoInit = number("LLF_CONF", "LLF_OP_JMP_ADDR_NO_INIT", "0x0");
    config.llfOpInitSdramJmpAddr = number("LLF_CONF", "LLF_OP_INITSDRAM_JMP_ADDR", "0x0");
    config.scanOdbtOpJmpAddr = number("LLF_CONF", "SCANODBT_OP_JMP_ADDR", "0x0");
    config.llfWriteFunAddr = number("LLF_CONF", "LLF_WRITE_FUN_ADDR", "0x0");
    ini.readString("ATA", "MODEL", "", config.model);
    ini.readString("ATA", "FIRM_VER", "", config.firmVer);
    ini.readString("ATA", "SERIAL", "", config.serial);
    config.askSerial = number("ATA", "ASK_SERIAL", "0x0");
    config.incSerial = number("ATA", "INC_SERIAL", "0x0");
    config.showSerial = number("ATA", "SHOW_SERIAL", "0x0");
    config.eraseType = number("ERASE_TYPE", "ERASE_TYPE", "0x0");
    config.buildOdbt = number("ERASE_TYPE", "BUILD_ODBT", "0x0");
    config.loop = number("SELF_TEST", "LOOP", "0x1");
    config.defectLimit = number("SELF_TEST", "DEFECT_LIMIT", "0x1E");
    // Only the low 16 bits are kept: TOTAL_DEFECT=0x10020 loads as 0x20.
    config.totalDefect = uint16_t(number("SELF_TEST", "TOTAL_DEFECT", "0x20"));
    config.addDefect = number("SELF_TEST", "ADD_DEFECT", "0x20");
    config.eccThreshold = number("SELF_TEST", "ECC_THRESHOLD", "0x14");
    config.testMode = number("SELF_TEST", "TEST_MODE", "0x0");

    // With an ASIC set, the DRAM file named in the file is replaced by the fixed 16 Mb file in the
    // working folder, or the current directory when none is given; a failed lookup or a path of
    // kPathSize or more characters falls back to ".", so the copy and its terminator stay under
    // kPathSize bytes.
    if (settings.asic != 0) {
        std::string cwd = workingFolder.empty() ? fs::current_path(ec).string() : workingFolder;
        if (ec || cwd.size() >= kPathSize) cwd = ".";
        std::memcpy(config.dramIniPath, cwd.c_str(), cwd.size() + 1);
        std::memcpy(config.dramIniFileName, kAsicDram16MbFile, std::strlen(kAsicDram16MbFile) + 1);
    }

    // The list ends with its first 0; the last byte of the array always stays 0.
    for (size_t n = 0; n < kMaxTestPatterns; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "TEST_PATTERN%zu", n);
        // The value is cut to 8 bits, so TEST_PATTERN0=0x100 becomes 0 and ends the list at once.
        config.testPatterns[n] = uint8_t(number("SELF_TEST", key, "0x0"));
        if (config.testPatterns[n] == 0) break;
    }
    ini.readString("SELF_TEST", "PAT_FILE1", "", config.patFile1);
    ini.readString("SELF_TEST", "SORTINI_PATH", "", config.sortIniPath);
    ini.readString("SELF_TEST", "SORTINI_FILENAME", "", config.sortIniFileName);
    // USE_FPGA is a plain integer key, but the file is saved with "USE_FPGA=0x1"; a decimal
    // read would turn that back into 0, so a 0x value is taken as hexadecimal.
    char fpga[kPathSize];
    ini.readString("EXTRA_CONF", "USE_FPGA", "", fpga);
    bool fpgaHex = fpga[0] == '0' && (fpga[1] == 'x' || fpga[1] == 'X');
    uint32_t fpgaValue = fpgaHex ? ParseNumber(fpga) : uint32_t(ini.readInt("EXTRA_CONF", "USE_FPGA", 0));
    // Any nonzero value, hexadecimal or decimal, is stored as 1.
    config.useFpga = fpgaValue != 0 ? 1 : 0;

    NALOR_TRACE(trace, "Load Config File OK\n\n");
    return 1;
}

// Every number is written with Hex so that LoadConfig reads back the same value, and every text
// goes through FieldText so that no line break can start a new key. Each section's keys sit
// together, so FormatConfig writes each header only once.
std::vector<ConfigEntry> ConfigEntries(const ProductionConfig& c) {
    std::vector<ConfigEntry> e;
    e.reserve(40);
    e.push_back({"LLF_CONF", "LLF_PATH", FieldText(c.llfPath)});
    e.push_back({"LLF_CONF", "LLF_FILENAME", FieldText(c.llfFileName)});
    e.push_back({"LLF_CONF", "INI_PATH", FieldText(c.iniPath)});
    e.push_back({"LLF_CONF", "INI_FILENAME", FieldText(c.iniFileName)});
    e.push_back({"LLF_CONF", "DRAMINI_PATH", FieldText(c.dramIniPath)});
    e.push_back({"LLF_CONF", "DRAMINI_FILENAME", FieldText(c.dramIniFileName)});
    e.push_back({"LLF_CONF", "LLF_WRITE_FUN_ADDR", Hex(c.llfWriteFunAddr)});
    e.push_back({"LLF_CONF", "LLF_LOAD_ADDR", Hex(c.llfLoadAddr)});
    e.push_back({"LLF_CONF", "LLF_OP_JMP_ADDR", Hex(c.llfOpJmpAddr)});
    e.push_back({"LLF_CONF", "LLF_OP_JMP_ADDR_NO_INIT", Hex(c.llfOpJmpAddrNoInit)});
    e.push_back({"LLF_CONF", "LLF_OP_INITSDRAM_JMP_ADDR", Hex(c.llfOpInitSdramJmpAddr)});
    e.push_back({"LLF_CONF", "SCANODBT_OP_JMP_ADDR", Hex(c.scanOdbtOpJmpAddr)});
    e.push_back({"ATA", "MODEL", FieldText(c.model)});
    e.push_back({"ATA", "FIRM_VER", FieldText(c.firmVer)});
    e.push_back({"ATA", "SERIAL", FieldText(c.serial)});
    e.push_back({"ATA", "ASK_SERIAL", Hex(c.askSerial)});
    e.push_back({"ATA", "INC_SERIAL", Hex(c.incSerial)});
    e.push_back({"ATA", "SHOW_SERIAL", Hex(c.showSerial)});
    e.push_back({"ERASE_TYPE", "ERASE_TYPE", Hex(c.eraseType)});
    e.push_back({"ERASE_TYPE", "BUILD_ODBT", Hex(c.buildOdbt)});
    e.push_back({"SELF_TEST", "LOOP", Hex(c.loop)});
    e.push_back({"SELF_TEST", "DEFECT_LIMIT", Hex(c.defectLimit)});
    e.push_back({"SELF_TEST", "TOTAL_DEFECT", Hex(c.totalDefect)});
    e.push_back({"SELF_TEST", "ADD_DEFECT", Hex(c.addDefect)});
    e.push_back({"SELF_TEST", "ECC_THRESHOLD", Hex(c.eccThreshold)});
    e.push_back({"SELF_TEST", "TEST_MODE", Hex(c.testMode)});
    // Keys are numbered from TEST_PATTERN0 and stop at the first 0, as the load loop does; any
    // pattern after a 0 is not written.
    for (size_t n = 0; n < c.testPatterns.size() && c.testPatterns[n] != 0; ++n)
        e.push_back({"SELF_TEST", "TEST_PATTERN" + std::to_string(n), Hex(c.testPatterns[n])});
    e.push_back({"SELF_TEST", "PAT_FILE1", FieldText(c.patFile1)});
    e.push_back({"SELF_TEST", "SORTINI_PATH", FieldText(c.sortIniPath)});
    e.push_back({"SELF_TEST", "SORTINI_FILENAME", FieldText(c.sortIniFileName)});
    e.push_back({"EXTRA_CONF", "USE_FPGA", Hex(c.useFpga)});
    return e;
}

std::string FormatConfig(const ProductionConfig& config) {
    std::string out;
    out.reserve(2048);
    const char* section = nullptr;
    for (const ConfigEntry& entry : ConfigEntries(config)) {
        // A header is written whenever the section name changes, with a blank line before every
        // header but the first; the text begins "[LLF_CONF]\r\nLLF_PATH=".
        if (!section || std::strcmp(section, entry.section) != 0) {
            if (section) out += "\r\n";
            out.append("[").append(entry.section).append("]\r\n");
            section = entry.section;
        }
        out.append(entry.key).append("=").append(entry.value).append("\r\n");
    }
    return out;
}

int SaveConfig(TraceSink& trace, const std::string& path, const ProductionConfig& config, int* error) {
    // A nonzero result from WriteFileWhole is taken as a failure code; error receives it either
    // way, so 0 there means success.
    const int failure = WriteFileWhole(path, FormatConfig(config));
    if (error != nullptr) *error = failure;
    if (failure != 0) {
        NALOR_TRACE(trace, "Open CFG File: %s failed!!\n", path.c_str());
        NALOR_TRACE(trace, "[SaveConfig] %s: %s\n", path.c_str(), FileErrorText(failure).c_str());
        return 0;
    }
    return 1;
}

uint32_t ListConfigFiles(TraceSink& trace, const std::string& folder,
                         std::vector<std::string>& names) {
    names.clear();
    // The pattern text appears only in the trace message when nothing is found.
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/') pattern += '/';
    pattern += "*.cfg";

    std::error_code ec;
    // The scan ends at the first iteration error; an entry whose type cannot be read counts as not
    // a regular file and is skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        std::string name = it->path().filename().string();
        if (IsCfgName(name) && it->is_regular_file(typeError)) names.push_back(std::move(name));
    }
    // An empty folder and a folder that cannot be read both give 0.
    if (names.empty()) {
        NALOR_TRACE(trace, "\nFind First file failed for searching pattern:\n%s\n", pattern.c_str());
        return 0;
    }
    // Byte order, so upper case sorts first: "B.cfg" comes before "a.cfg".
    std::sort(names.begin(), names.end());

    NALOR_TRACE(trace, "\n%s", kRule);
    NALOR_TRACE(trace, "\n= Config File Name in                                                     =");
    NALOR_TRACE(trace, "\n= %s", folder.c_str());
    NALOR_TRACE(trace, "\n%s", kRule);
    NALOR_TRACE(trace, "\n");
    // Numbered from 001, in the sorted order of names.
    for (size_t i = 0; i < names.size(); ++i)
        NALOR_TRACE(trace, "[%03u]: %s\n", unsigned(i + 1), names[i].c_str());
    NALOR_TRACE(trace, "%s\n\n", kRule);
    return uint32_t(names.size());
}

}  // namespace nalor
