#pragma once
// The results database's tables, the same in SQLite and PostgreSQL, with their version and
// migrations, and the writing of one drive's entry.
//
//   schema_version (version)
//   sessions (id, station_id, host, program_version, station_folder, config_file, config_hash,
//             code_file, ram_code_version, work_order, bom, weekly_code, pc_id, started_at)
//   drives (id, session_id, sequence, station_id, port, usb_path, sg_node, serial, ...,
//           outcome, verdict, result_code, ..., started_at, ended_at, seconds, day)
//   stage_times (drive_id, stage_index, stage, seconds)
//   outbox (seq, drive_id): SQLite only; entries not yet forwarded to the line's server
#include <string>

#include "records/ResultsRecord.h"
#include "records/ResultsSql.h"

namespace nalor {

inline constexpr int kResultsSchemaVersion = 1;

// Creates the tables or brings them to kResultsSchemaVersion. Refuses a database of a newer
// version. Several stations may do this at once on one server.
bool MigrateResults(SqlConnection& db, std::string& error);
// The version the database has; 0 when it has no results tables.
int ResultsSchemaVersionOf(SqlConnection& db, std::string& error);

// The entry in one transaction; an entry whose id is there already is left as it is. With
// outbox (SQLite) the entry is also marked to be forwarded to a server.
bool WriteResultsEntry(SqlConnection& db, const ResultsEntry& entry, bool outbox, std::string& error);

// Copies the oldest entry of local's outbox to server (one transaction there; kept there once
// only however often it is sent) and then takes it off the outbox. sent is false when the outbox
// is empty.
bool ForwardOldest(SqlConnection& local, SqlConnection& server, bool& sent, std::string& error);
// Entries waiting in local's outbox.
long OutboxSize(SqlConnection& local);

}  // namespace nalor
