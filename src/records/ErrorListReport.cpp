/*
 * Keeps the error list file. OpenErrorList creates the file with its header once, and
 * UpdateErrorList appends one formatted line per failure, opening the list again first. Every
 * write goes through TextModeBytes in binary mode, so the line ends come from that conversion, not
 * from the C library.
 */
#include "records/ErrorListReport.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "records/RunLogFiles.h"
#include "records/SummaryReport.h"

namespace nalor {

namespace {

bool Append(const std::string& path, std::string_view text) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    const std::string bytes = TextModeBytes(text);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close is checked too, since a buffered write may fail only when it is flushed.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as an existing list.
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

std::string OneLineSerial(std::string_view serial) {
    // A serial with no NUL is kept whole before the 20-character cut.
    serial = serial.substr(0, serial.find('\0'));
    std::string out(serial.substr(0, kReportSerialMax));
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    return out;
}

}  // namespace

std::string ErrorListHeader() {
    return "[Error List]\r\n"
           "[time]        [tester slot No.] [ Serial No.]    [Error Code = what happened + how to fix]\n";
}

std::string ErrorListLine(const std::tm& at, int portIndex, std::string_view serial, int32_t errorCode,
                          std::string_view text) {
    const std::string stamp = "[" + ReportTimeStamp(at) + "]";
    const std::string sn = OneLineSerial(serial);
    const std::string line(text);
    // The first pass measures the line: port index 0 with code 0x1F and serial "AB12" gives
    // "[stamp]  Tester:01  SN:AB12 = 0x1F : text".
    const int size = std::snprintf(nullptr, 0, "%s  Tester:%02d  SN:%s = 0x%02X : %s\n", stamp.c_str(), portIndex + 1,
                                   sn.c_str(), static_cast<unsigned>(errorCode), line.c_str());
    if (size <= 0) return std::string();
    std::string out(size_t(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%s  Tester:%02d  SN:%s = 0x%02X : %s\n", stamp.c_str(), portIndex + 1,
                  sn.c_str(), static_cast<unsigned>(errorCode), line.c_str());
    out.resize(size_t(size));
    return out;
}

bool OpenErrorList(const std::string& path) {
    if (Exists(path)) return true;
    // "x": never write a second header into a list another writer has just created.
    if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
        const std::string bytes = TextModeBytes(ErrorListHeader());
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Checked again rather than trusting fopen: when another writer created the file first, "wbx"
    // fails but the list exists and counts as open.
    return Exists(path);
}

bool UpdateErrorList(const std::string& path, const ErrorCodeList& texts, const std::tm& now, int32_t errorCode,
                     int portIndex, std::string_view serial) {
    // Opened again for each line, so a list deleted since the last run is recreated with its
    // header before the line is added.
    if (!OpenErrorList(path)) return false;
    return Append(path, ErrorListLine(now, portIndex, serial, errorCode, texts.text(errorCode)));
}

}  // namespace nalor
