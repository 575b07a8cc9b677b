/*
 * Creates and upgrades the results schema and writes drive entries, on SQLite or PostgreSQL,
 * through SqlConnection. kMigrations holds one script per version step; MigrateResults runs the
 * missing ones inside one transaction and records each new version in schema_version.
 * WriteResultsEntry inserts the session, the drive and its stage times in one transaction, and can
 * also queue the drive in the SQLite outbox. ForwardOldest later copies the oldest queued drive to
 * a server and then drops it from the queue. The column arrays fix one column order that the
 * inserts, the value vectors and the forwarded rows all share.
 */
#include "records/ResultsSchema.h"

#include <cstdio>

#include "platform/IsoTime.h"

namespace nalor {
namespace {

// Entry v brings a database from version v to v+1, and its IF NOT EXISTS forms let it run over
// tables that already exist. A new version goes in as a new entry at the end, since the
// static_assert ties the count of entries to kResultsSchemaVersion.
const char* const kMigrations[] = {
    // 0 -> 1
    R"(CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY, station_id TEXT NOT NULL, host TEXT, program_version TEXT, station_folder TEXT,
    config_file TEXT, config_hash TEXT, code_file TEXT, ram_code_version TEXT,
    work_order TEXT, bom TEXT, weekly_code TEXT, pc_id TEXT, started_at BIGINT);
CREATE TABLE IF NOT EXISTS drives (
    id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id), sequence BIGINT NOT NULL,
    station_id TEXT NOT NULL, port INTEGER NOT NULL, usb_path TEXT, sg_node TEXT, serial TEXT,
    serial_reached_drive INTEGER, model TEXT, firmware_version TEXT, max_lba BIGINT, flash_id TEXT,
    package_type INTEGER, total_defects INTEGER, bad_groups INTEGER, original_bad_groups INTEGER,
    added_bad_groups INTEGER, odbt_blocks TEXT,
    outcome TEXT NOT NULL, verdict TEXT NOT NULL, result_code BIGINT, result_text TEXT, location TEXT,
    error_text TEXT, os_error INTEGER, os_error_text TEXT, sense TEXT, stage_reached TEXT,
    started_at BIGINT, ended_at BIGINT NOT NULL, seconds DOUBLE PRECISION, day TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS stage_times (
    drive_id TEXT NOT NULL REFERENCES drives(id), stage_index INTEGER NOT NULL, stage TEXT NOT NULL,
    seconds DOUBLE PRECISION NOT NULL, PRIMARY KEY (drive_id, stage_index));
CREATE INDEX IF NOT EXISTS drives_ended ON drives (ended_at);
CREATE INDEX IF NOT EXISTS drives_port ON drives (port, outcome);
CREATE INDEX IF NOT EXISTS drives_day ON drives (day, outcome);
CREATE INDEX IF NOT EXISTS drives_station ON drives (station_id, outcome);
CREATE INDEX IF NOT EXISTS drives_code ON drives (result_code, outcome);
CREATE INDEX IF NOT EXISTS drives_serial ON drives (serial);
)",
};
constexpr int kMigrationCount = int(sizeof kMigrations / sizeof kMigrations[0]);
static_assert(kMigrationCount == kResultsSchemaVersion);

// Values bind to placeholders by position. So this order must match SessionValues, and the order
// of kDriveColumns must match DriveValues. ForwardOldest also selects rows in these orders and
// inserts them back with the same lists.
const char* const kSessionColumns[] = {"id", "station_id", "host", "program_version", "station_folder",
                                       "config_file", "config_hash", "code_file", "ram_code_version",
                                       "work_order", "bom", "weekly_code", "pc_id", "started_at"};
const char* const kDriveColumns[] = {
    "id", "session_id", "sequence", "station_id", "port", "usb_path", "sg_node", "serial", "serial_reached_drive",
    "model", "firmware_version", "max_lba", "flash_id", "package_type", "total_defects", "bad_groups",
    "original_bad_groups", "added_bad_groups", "odbt_blocks", "outcome", "verdict", "result_code", "result_text",
    "location", "error_text", "os_error", "os_error_text", "sense", "stage_reached", "started_at", "ended_at",
    "seconds", "day"};
const char* const kStageColumns[] = {"drive_id", "stage_index", "stage", "seconds"};

// Joins the names with ", ", so {"a", "b"} gives "a, b".
template <size_t N>
std::string ColumnList(const char* const (&columns)[N]) {
    std::string text;
    for (size_t i = 0; i < N; ++i) text += (i ? ", " : "") + std::string(columns[i]);
    return text;
}

// Each column gets one placeholder. With ON CONFLICT ... DO NOTHING, a repeated insert of the same
// key does nothing, so writing or forwarding an entry twice leaves one copy.
template <size_t N>
std::string InsertSql(const SqlConnection& db, const char* table, const char* const (&columns)[N], const char* key) {
    std::string sql = "INSERT INTO " + std::string(table) + " (" + ColumnList(columns) + ") VALUES (";
    for (size_t i = 0; i < N; ++i) sql += (i ? ", " : "") + db.param(int(i + 1));
    return sql + ") ON CONFLICT (" + key + ") DO NOTHING";
}

std::string Num(int64_t v) { return std::to_string(v); }
// Three decimals: 2.5 becomes "2.500".
std::string Real(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}
// Empty text is stored as NULL rather than as an empty string.
SqlValue Opt(const std::string& text) { return text.empty() ? SqlValue() : SqlValue(text); }

std::vector<SqlValue> SessionValues(const ResultsSession& s) {
    return {s.id, s.stationId, s.host, s.programVersion, s.stationFolder, s.configFile, s.configHash, s.codeFile,
            s.ramCodeVersion, s.workOrder, s.bom, s.weeklyCode, s.pcId, Num(s.startedAtMs)};
}

std::vector<SqlValue> DriveValues(const ResultsSession& s, const ResultsDrive& d) {
    // seconds is set only when the start is positive and the end is not before it. Started at 1000
    // and ended at 3500 gives "2.500"; any other case gives NULL.
    const bool timed = d.startedAtMs > 0 && d.endedAtMs >= d.startedAtMs;
    // A start of 0 and an osError of 0 are stored as NULL. day is the local date of ended_at,
    // which YieldResults groups by.
    return {d.id, s.id, Num(int64_t(d.sequence)), s.stationId, Num(d.port), d.usbPath, d.sgNode, d.serial,
            Num(d.serialReachedDrive ? 1 : 0), d.model, d.firmwareVersion, Num(d.maxLba), Opt(d.flashId),
            Num(d.packageType), Num(d.totalDefects), Num(d.badGroups), Num(d.originalBadGroups),
            Num(d.addedBadGroups), Opt(d.odbtBlocks), d.outcome, d.verdict,
            d.resultCode ? SqlValue(Num(*d.resultCode)) : SqlValue(), d.resultText, Opt(d.location), d.errorText,
            d.osError != 0 ? SqlValue(Num(d.osError)) : SqlValue(), Opt(d.osErrorText), Opt(d.sense),
            Opt(d.stageReached), d.startedAtMs > 0 ? SqlValue(Num(d.startedAtMs)) : SqlValue(),
            Num(d.endedAtMs), timed ? SqlValue(Real(double(d.endedAtMs - d.startedAtMs) / 1000.0)) : SqlValue(),
            LocalDateText(d.endedAtMs)};
}

// BEGIN IMMEDIATE takes SQLite's write lock at the start, so a second writer is stopped at BEGIN
// rather than partway through its inserts.
const char* Begin(const SqlConnection& db) { return db.postgres() ? "BEGIN" : "BEGIN IMMEDIATE"; }

// Always returns false, so callers can return it directly. error keeps the message of the step
// that failed; the rollback's own message is dropped.
bool Rollback(SqlConnection& db, std::string& error) {
    std::string ignored;
    db.exec("ROLLBACK", ignored);
    (void)error;
    return false;
}

}  // namespace

// Returns -1 when a query fails and 0 when there is no schema_version table or it has no rows.
// Otherwise it returns the highest version recorded.
int ResultsSchemaVersionOf(SqlConnection& db, std::string& error) {
    SqlRows rows;
    const std::string probe = db.postgres()
                                  ? "SELECT count(*) FROM information_schema.tables WHERE table_name = 'schema_version' "
                                    "AND table_schema = current_schema()"
                                  : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'";
    if (!db.query(probe, {}, rows, error)) return -1;
    // count(*) comes back as text. "0", or no row at all, means the table is missing.
    if (rows.rows.empty() || rows.rows[0][0].value_or("0") == "0") return 0;
    if (!db.query("SELECT max(version) FROM schema_version", {}, rows, error)) return -1;
    if (rows.rows.empty() || !rows.rows[0][0]) return 0;
    return std::stoi(*rows.rows[0][0]);
}

bool MigrateResults(SqlConnection& db, std::string& error) {
    // The whole upgrade is one transaction, so a failure at any step leaves the database at its
    // old version. On PostgreSQL the advisory lock is held until that transaction ends.
    if (!db.exec(Begin(db), error)) return false;
    // Stations that start together on one server migrate one after the other.
    if (db.postgres() && !db.exec("SELECT pg_advisory_xact_lock(7421019)", error)) return Rollback(db, error);
    // The table is created before the version is read. On a new database it is empty, max(version)
    // is NULL, and the version reads as 0.
    if (!db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error))
        return Rollback(db, error);
    const int version = ResultsSchemaVersionOf(db, error);
    if (version < 0) return Rollback(db, error);
    // A database at a higher version than this program knows is rolled back untouched.
    if (version > kResultsSchemaVersion) {
        error = "the results database has schema version " + std::to_string(version) + "; this program knows " +
                std::to_string(kResultsSchemaVersion) + " at most: use a newer nalor";
        return Rollback(db, error);
    }
    // From version 0 this runs kMigrations[0] and inserts version 1. At kResultsSchemaVersion it
    // runs nothing.
    for (int v = version; v < kMigrationCount; ++v) {
        if (!db.exec(kMigrations[v], error) ||
            !db.exec("INSERT INTO schema_version (version) VALUES (" + std::to_string(v + 1) + ")", error))
            return Rollback(db, error);
    }
    // The outbox queue is made only in SQLite databases; WriteResultsEntry with outbox set and
    // ForwardOldest both use it there.
    if (!db.postgres() &&
        !db.exec("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, drive_id TEXT NOT NULL)",
                 error))
        return Rollback(db, error);
    // A failed COMMIT is rolled back and reported as false.
    return db.exec("COMMIT", error) || Rollback(db, error);
}

// The session row is inserted along with every drive. After the session's first drive, the
// conflict on its id skips that row.
bool WriteResultsEntry(SqlConnection& db, const ResultsEntry& entry, bool outbox, std::string& error) {
    if (!db.exec(Begin(db), error)) return false;
    if (!db.exec(InsertSql(db, "sessions", kSessionColumns, "id"), SessionValues(entry.session), error) ||
        !db.exec(InsertSql(db, "drives", kDriveColumns, "id"), DriveValues(entry.session, entry.drive), error))
        return Rollback(db, error);
    const std::string stageSql = InsertSql(db, "stage_times", kStageColumns, "drive_id, stage_index");
    // stage_index is the stage's position in stages, so the stage order is kept. Together with
    // drive_id it forms the key.
    for (size_t i = 0; i < entry.drive.stages.size(); ++i) {
        const ResultsStageTime& st = entry.drive.stages[i];
        if (!db.exec(stageSql, {entry.drive.id, Num(int64_t(i)), st.stage, Real(st.seconds)}, error))
            return Rollback(db, error);
    }
    // The queue entry is inserted in the same transaction, so a drive is never committed without
    // it, nor the entry without the drive.
    if (outbox && !db.exec("INSERT INTO outbox (drive_id) VALUES (" + db.param(1) + ")", {entry.drive.id}, error))
        return Rollback(db, error);
    return db.exec("COMMIT", error) || Rollback(db, error);
}

// Returns -1 when the count fails, for example on a database without an outbox table.
long OutboxSize(SqlConnection& local) {
    SqlRows rows;
    std::string error;
    if (!local.query("SELECT count(*) FROM outbox", {}, rows, error) || rows.rows.empty()) return -1;
    return std::stol(rows.rows[0][0].value_or("0"));
}

// Copies at most one drive per call, the oldest queued, and sent stays false when the queue is
// empty. The local statements use "?" placeholders, written for the SQLite store.
bool ForwardOldest(SqlConnection& local, SqlConnection& server, bool& sent, std::string& error) {
    sent = false;
    SqlRows head;
    if (!local.query("SELECT seq, drive_id FROM outbox ORDER BY seq LIMIT 1", {}, head, error)) return false;
    if (head.rows.empty()) return true;
    const SqlValue seq = head.rows[0][0], id = head.rows[0][1];
    SqlRows drive, session, stages;
    if (!local.query("SELECT " + ColumnList(kDriveColumns) + " FROM drives WHERE id = ?", {id}, drive, error))
        return false;
    if (!drive.rows.empty()) {
        // Column 1 of the drive row is session_id, as kDriveColumns orders it.
        if (!local.query("SELECT " + ColumnList(kSessionColumns) + " FROM sessions WHERE id = ?", {drive.rows[0][1]},
                         session, error) ||
            !local.query("SELECT " + ColumnList(kStageColumns) + " FROM stage_times WHERE drive_id = ? ORDER BY "
                         "stage_index",
                         {id}, stages, error))
            return false;
        // Session, drive and stages go to the server in one transaction, so the server never holds
        // a drive without its session or with only part of its stages.
        if (!server.exec(Begin(server), error)) return false;
        bool ok = true;
        for (const auto& row : session.rows) ok = ok && server.exec(InsertSql(server, "sessions", kSessionColumns, "id"), row, error);
        for (const auto& row : drive.rows) ok = ok && server.exec(InsertSql(server, "drives", kDriveColumns, "id"), row, error);
        for (const auto& row : stages.rows)
            ok = ok && server.exec(InsertSql(server, "stage_times", kStageColumns, "drive_id, stage_index"), row, error);
        if (!ok || !server.exec("COMMIT", error)) return Rollback(server, error);
    }
    // The queue entry is removed only after the server's COMMIT. If this delete fails, the next
    // call sends the drive again, and ON CONFLICT keeps one copy on the server. When no drive row
    // is found locally, only the queue entry is removed.
    if (!local.exec("DELETE FROM outbox WHERE seq = ?", {seq}, error)) return false;
    sent = true;
    return true;
}

}  // namespace nalor
