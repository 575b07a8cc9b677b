/*
 * Turns the rows and yield groups of a results query into what nalor-cli history prints: an
 * aligned table, CSV or JSON. FormatHistory finds columns by name in SqlRows, so the JSON and CSV
 * carry every column the query returned, while the table picks fixed ones and shows "-" for any
 * that are missing. Time columns are stored as epoch numbers and printed through IsoTimeText or
 * LocalDateTimeText. FormatYield adds the groups into one YieldSnapshot, so the totals use the
 * station's own yield-line wording.
 */
#include "HistoryFormat.h"

#include <cstdio>

#include "RunJson.h"
#include "platform/IsoTime.h"
#include "station/YieldCounters.h"

namespace nalor::cli {
namespace {

const char* ByName(YieldBy by) {
    return by == YieldBy::Port ? "port" : by == YieldBy::Day ? "day" : by == YieldBy::Code ? "code" : "station";
}

// std::stoll reads a leading integer, so "12.5" gives 12. Empty, non-numeric or out-of-range text
// gives 0 instead of stopping the output.
int64_t Number(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (...) {
        return 0;
    }
}

// A field is quoted only if it holds a comma, a quote, CR or LF, and inner quotes are doubled:
// a"b,c becomes "a""b,c".
std::string Csv(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Keeps each drive on one table row, since free text such as error_text can hold line breaks or
// tabs.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return text;
}

bool IsTime(const std::string& column) { return column == "ended_at" || column == "started_at"; }
bool IsInteger(const std::string& column) {
    return column == "port" || column == "result_code" || column == "max_lba" || column == "os_error";
}

// A NULL code prints "-". A code of 53 prints 0x35, and small codes keep two hex digits, so 0
// prints 0x00.
std::string CodeText(const SqlValue& code) {
    if (!code) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(Number(*code)));
    return text;
}

}  // namespace

std::string FormatHistory(const SqlRows& rows, HistoryFormat format) {
    const std::vector<std::string>& cols = rows.columns;
    // A linear search by column name; a column the query did not return gives nullopt, which the
    // table shows as "-".
    auto at = [&](const std::vector<SqlValue>& row, const char* name) -> SqlValue {
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i] == name) return row[i];
        return std::nullopt;
    };
    std::string out;
    if (format == HistoryFormat::Json) {
        JsonWriter j;
        j.beginArray();
        for (const auto& row : rows.rows) {
            j.beginObject();
            for (size_t i = 0; i < cols.size(); ++i) {
                j.key(cols[i]);
                // Each JSON value is typed by its column: SQL NULL becomes null, the ended_at and
                // started_at times become ISO text, the listed integer columns become numbers,
                // seconds becomes a number with one decimal, and everything else stays a string.
                if (!row[i]) j.null();
                else if (IsTime(cols[i])) j.value(IsoTimeText(Number(*row[i])));
                else if (IsInteger(cols[i])) j.value(Number(*row[i]));
                else if (cols[i] == "seconds") j.value(std::stod(*row[i]), 1);
                else j.value(*row[i]);
            }
            j.endObject();
        }
        j.endArray();
        return j.text() + "\n";
    }
    if (format == HistoryFormat::Csv) {
        // The CSV header is the raw column names in query order, and no header cell is quoted.
        for (size_t i = 0; i < cols.size(); ++i) out += (i ? "," : "") + cols[i];
        out += "\n";
        for (const auto& row : rows.rows) {
            for (size_t i = 0; i < cols.size(); ++i) {
                std::string v = row[i].value_or("");
                // NULL becomes an empty field, and times are rewritten as ISO text just as in the
                // JSON.
                if (row[i] && IsTime(cols[i])) v = IsoTimeText(Number(v));
                out += (i ? "," : "") + Csv(v);
            }
            out += "\n";
        }
        return out;
    }
    // The header widths match the printf format below, so a change to one must be made to the
    // other.
    out = "Ended                Station          Port  Serial                Result       Verdict  Location             "
          "Time      Why\n";
    for (const auto& row : rows.rows) {
        const SqlValue ended = at(row, "ended_at"), seconds = at(row, "seconds"), code = at(row, "result_code");
        char time[24] = "-";
        if (seconds) std::snprintf(time, sizeof time, "%.1f s", std::stod(*seconds));
        // With a code, 0 gives "0x00 Pass" and 53 gives "0x35 Error"; without a code, the outcome
        // column is shown instead.
        const std::string result = code ? CodeText(code) + (Number(*code) == 0 ? " Pass" : " Error")
                                        : at(row, "outcome").value_or("-");
        char line[512];
        std::snprintf(line, sizeof line, "%-20s %-16s %4s  %-20s  %-12s %-8s %-20s %-9s %s\n",
                      ended ? LocalDateTimeText(Number(*ended)).c_str() : "-", OneLine(at(row, "station_id").value_or("-")).c_str(),
                      at(row, "port").value_or("-").c_str(),
                      OneLine(at(row, "serial").value_or("")).empty() ? "-" : OneLine(*at(row, "serial")).c_str(),
                      result.c_str(), at(row, "verdict").value_or("-").c_str(),
                      at(row, "location").value_or("-").c_str(), time,
                      OneLine(at(row, "error_text").value_or("")).c_str());
        out += line;
    }
    // The footer counts the rows shown, for example "1 drive" or "3 drives".
    out += std::to_string(rows.rows.size()) + (rows.rows.size() == 1 ? " drive\n" : " drives\n");
    return out;
}

// The totals are summed from the groups, with each group's pass and fail counts narrowed to int32
// for the YieldSnapshot.
std::string FormatYield(const std::vector<YieldGroup>& groups, YieldBy by, HistoryFormat format) {
    YieldSnapshot total;
    int64_t drives = 0;
    for (const YieldGroup& g : groups) {
        total.pass += int32_t(g.pass);
        total.fail += int32_t(g.fail);
        drives += g.drives;
    }
    total.count = total.pass + total.fail;
    // When there is no pass the yield is 0, which also avoids dividing by a zero count. For
    // example, 45 pass and 5 fail give 4500 / 50 = 90.0.
    total.yield = total.pass != 0 ? float(int64_t(total.pass) * 100) / float(total.count) : 0.0f;
    const std::string line = FormatYieldLine(FormatYieldTexts(total));
    if (format == HistoryFormat::Json) {
        JsonWriter j;
        j.beginObject();
        j.key("by").value(ByName(by));
        j.key("groups").beginArray();
        for (const YieldGroup& g : groups) {
            j.beginObject();
            j.key(ByName(by));
            // Port keys become JSON numbers except the "-" group, which stays a string.
            if (by == YieldBy::Port && g.key != "-")
                j.value(Number(g.key));
            else
                j.value(g.key);
            j.key("drives").value(g.drives).key("pass").value(g.pass).key("fail").value(g.fail);
            j.key("yield").value(g.yield, 2).key("failureRate").value(g.failureRate, 2);
            j.key("outlier").value(g.outlier);
            j.endObject();
        }
        j.endArray();
        j.key("total").beginObject();
        j.key("drives").value(drives).key("pass").value(int64_t(total.pass)).key("fail").value(int64_t(total.fail));
        j.key("line").value(line);
        j.endObject();
        j.endObject();
        return j.text() + "\n";
    }
    std::string out;
    if (format == HistoryFormat::Csv) {
        // The group key is CSV-quoted as needed, followed by the numbers with two decimals and
        // yes/no for the outlier flag. CSV output has no totals line.
        out = std::string(ByName(by)) + ",drives,pass,fail,yield,failure_rate,outlier\n";
        for (const YieldGroup& g : groups) {
            char nums[128];
            std::snprintf(nums, sizeof nums, ",%lld,%lld,%lld,%.2f,%.2f,%s\n", static_cast<long long>(g.drives),
                          static_cast<long long>(g.pass), static_cast<long long>(g.fail), g.yield, g.failureRate,
                          g.outlier ? "yes" : "no");
            out += Csv(g.key) + nums;
        }
        return out;
    }
    char head[128];
    // The first column's header is the capitalised form of the name that ByName gives.
    std::snprintf(head, sizeof head, "%-16s %8s %8s %8s %9s  %s\n", by == YieldBy::Port ? "Port" : by == YieldBy::Day ? "Day" : by == YieldBy::Code ? "Code" : "Station",
                  "Drives", "Pass", "Fail", "Yield", "");
    out = head;
    for (const YieldGroup& g : groups) {
        char row[256];
        std::snprintf(row, sizeof row, "%-16s %8lld %8lld %8lld %7.2f %%  %s\n", OneLine(g.key).c_str(),
                      static_cast<long long>(g.drives), static_cast<long long>(g.pass), static_cast<long long>(g.fail),
                      g.yield, g.outlier ? "outlier" : "");
        out += row;
    }
    // Only the table ends with the totals line; the JSON carries the same text as total.line.
    return out + line + "\n";
}

}  // namespace nalor::cli
