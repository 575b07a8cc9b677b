/*
 * Builds the end-of-run results. SessionRows turns the station's run history into table rows, and
 * SessionExitCode picks the exit status from them. JsonReport writes the --json document: station
 * and production data, one object per drive through WriteDrive, the yield and the collected
 * messages. Missing data is written as null rather than left out, so every drive object has the
 * same keys.
 */
#include "RunReport.h"

#include <unistd.h>

#include "CliCommand.h"
#include "RunJson.h"
#include "platform/ErrnoName.h"
#include "platform/IsoTime.h"

namespace nalor::cli {
namespace {

void WriteTime(JsonWriter& j, const char* name, int64_t epochMs) {
    j.key(name);
    // A time of 0 or less means the moment was not recorded, so null is written.
    if (epochMs > 0)
        j.value(IsoTimeText(epochMs));
    else
        j.null();
}

void WriteDrive(JsonWriter& j, const PortResultRow& row) {
    const PortRunRecord& r = row.record;
    // Only Passed, Failed and Retry carry a result code. Other outcomes get null for resultCode.
    const bool judged = r.outcome == PortOutcome::Passed || r.outcome == PortOutcome::Failed ||
                        r.outcome == PortOutcome::Retry;
    j.beginObject();
    j.key("sequence").value(uint64_t(r.sequence));
    j.key("port").value(row.port + 1);
    j.key("usbPath").value(r.usbPath);
    j.key("sgNode").value(r.devicePath);
    j.key("serial").value(r.serial);
    j.key("serialReachedDrive").value(r.serialReachedDrive);
    j.key("outcome").value(PortOutcomeName(r.outcome));
    j.key("verdict").value(VerdictName(r.verdict));
    j.key("resultCode");
    if (judged)
        j.value(int64_t(r.errorCode));
    else
        j.null();
    j.key("result").value(ResultText(r));
    j.key("errorText").value(r.errorText);
    j.key("osError");
    if (r.link.osError != 0) {
        j.beginObject();
        j.key("errno").value(r.link.osError).key("name").value(ErrnoName(r.link.osError));
        j.key("text").value(r.link.osErrorText);
        j.endObject();
    } else {
        j.null();
    }
    j.key("sense");
    if (r.link.hasSense) {
        j.beginObject();
        j.key("key").value(unsigned(r.link.senseKey)).key("asc").value(unsigned(r.link.asc));
        j.key("ascq").value(unsigned(r.link.ascq));
        j.endObject();
    } else {
        j.null();
    }
    j.key("location");
    // LocationText gives "-" when the record has no error location. Otherwise the location is
    // decoded and written both as numbers and as that text.
    if (LocationText(r) == "-") {
        j.null();
    } else {
        const ErrorLocation at = DecodeErrorLocation(r.errorLocation);
        j.beginObject();
        j.key("be").value(unsigned(at.be)).key("channel").value(unsigned(at.channel));
        j.key("ce").value(unsigned(at.ce)).key("text").value(LocationText(r));
        j.endObject();
    }
    j.key("maxLba").value(uint64_t(r.maxLba));
    j.key("diskSize").value(DiskSizeText(r.maxLba));
    WriteTime(j, "startedAt", r.startedAtMs);
    WriteTime(j, "endedAt", r.endedAtMs);
    j.key("seconds");
    // One decimal, e.g. 12.3.
    if (row.timed)
        j.value(row.seconds, 1);
    else
        j.null();
    j.key("logFile").value(r.logFile);
    j.key("status").value(r.statusText);
    j.endObject();
}

}  // namespace

std::vector<PortResultRow> SessionRows(const std::vector<PortRunRecord>& history) {
    std::vector<PortResultRow> rows;
    for (const PortRunRecord& r : history) {
        // Retry and None records get no row.
        if (r.outcome == PortOutcome::Retry || r.outcome == PortOutcome::None) continue;
        PortResultRow row;
        row.port = r.port;
        row.record = r;
        // Both times must be known and in order. Started at 1000 and ended at 13300 gives 12.3
        // seconds. An end before the start gives no time.
        row.timed = r.startedAtMs > 0 && r.endedAtMs >= r.startedAtMs;
        row.seconds = row.timed ? double(r.endedAtMs - r.startedAtMs) / 1000.0 : 0.0;
        rows.push_back(std::move(row));
    }
    return rows;
}

int SessionExitCode(const std::vector<PortResultRow>& rows) {
    bool failed = false;
    for (const PortResultRow& row : rows) {
        // One Stopped row decides at once, even when other rows failed. With no rows, kExitOk is
        // returned.
        if (row.record.outcome == PortOutcome::Stopped) return kExitStopped;
        // Any outcome other than Passed, Stopped excepted, gives kExitFail.
        if (row.record.outcome != PortOutcome::Passed) failed = true;
    }
    return failed ? kExitFail : kExitOk;
}

std::string StationId(const StationSettings& settings) {
    if (!settings.stationId.empty()) return settings.stationId;
    // The buffer is zeroed and gethostname may fill all but its last byte, so the name always ends
    // in a zero byte. A failure gives "".
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::string JsonReport(const StationSession& session, const std::vector<PortResultRow>& rows,
                       const std::vector<std::string>& messages, const char* endedBy, int exitCode) {
    const StationStartupState& st = session.startup();
    const Station& station = session.station();
    JsonWriter j;
    j.beginObject();
    j.key("schema").value(kRunReportSchema);
    j.key("program").value("nalor-cli");
    j.key("version").value(kProgramVersion);
    j.key("stationId").value(StationId(st.settings));
    j.key("station").value(st.paths.workingFolder);
    j.key("title").value(st.stationTitle);
    j.key("configuration").value(st.selectedConfigPath);
    j.key("firmware").value(st.firmwareVersionText);
    j.key("portMode").value(session.portMode());
    j.key("productionInfo").beginObject();
    j.key("workOrder").value(st.productionInfo.workOrder);
    j.key("bom").value(st.productionInfo.bom);
    j.key("weeklyCode").value(st.productionInfo.weeklyCode);
    j.key("pcId").value(st.productionInfo.pcId);
    j.endObject();
    j.key("drives").beginArray();
    for (const PortResultRow& row : rows) WriteDrive(j, row);
    j.endArray();
    // The yield block comes from station.yield(), not from rows.
    const YieldSnapshot y = station.yield();
    j.key("yield").beginObject();
    j.key("pass").value(int64_t(y.pass)).key("fail").value(int64_t(y.fail));
    j.key("yield").value(double(y.yield), 2).key("count").value(int64_t(y.count));
    j.key("line").value(FormatYieldLine(FormatYieldTexts(y)));
    j.endObject();
    j.key("messages").beginArray();
    for (const std::string& m : messages) j.value(m);
    j.endArray();
    j.key("endedBy").value(endedBy);
    j.key("exitCode").value(exitCode);
    j.endObject();
    return j.text();
}

}  // namespace nalor::cli
