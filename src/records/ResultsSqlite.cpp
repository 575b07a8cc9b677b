#include <sqlite3.h>

#include "records/ResultsSql.h"

namespace nalor {
namespace {

class SqliteConnection final : public SqlConnection {
public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override { sqlite3_close_v2(db_); }

    std::string param(int) const override { return "?"; }
    bool postgres() const override { return false; }

private:
    bool fail(std::string& error, sqlite3_stmt* stmt) {
        error = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        return false;
    }

    bool run(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* out, std::string& error) override {
        // Several statements without parameters run one after the other.
        const char* next = sql.c_str();
        while (*next != '\0') {
            sqlite3_stmt* stmt = nullptr;
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(db_, next, -1, &stmt, &tail) != SQLITE_OK) return fail(error, stmt);
            next = tail;
            if (stmt == nullptr) continue;  // blanks or a comment
            for (size_t i = 0; i < params.size() && int(i) < sqlite3_bind_parameter_count(stmt); ++i) {
                const int rc = params[i] ? sqlite3_bind_text(stmt, int(i + 1), params[i]->data(),
                                                             int(params[i]->size()), SQLITE_TRANSIENT)
                                         : sqlite3_bind_null(stmt, int(i + 1));
                if (rc != SQLITE_OK) return fail(error, stmt);
            }
            const int columns = sqlite3_column_count(stmt);
            if (out != nullptr && out->columns.empty())
                for (int c = 0; c < columns; ++c) out->columns.emplace_back(sqlite3_column_name(stmt, c));
            int rc = 0;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                if (out == nullptr) continue;
                std::vector<SqlValue> row(size_t(columns), std::nullopt);
                for (int c = 0; c < columns; ++c) {
                    if (sqlite3_column_type(stmt, c) == SQLITE_NULL) continue;
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row[size_t(c)] = std::string(text, size_t(sqlite3_column_bytes(stmt, c)));
                }
                out->rows.push_back(std::move(row));
            }
            if (rc != SQLITE_DONE) return fail(error, stmt);
            sqlite3_finalize(stmt);
        }
        return true;
    }

    sqlite3* db_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, bool readOnly, std::string& error) {
    sqlite3* db = nullptr;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = "cannot open '" + path + "': " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    auto connection = std::make_unique<SqliteConnection>(db);
    // WAL: a reader never blocks the writer, and a commit is all or nothing even across a power
    // loss. NORMAL: a commit is a write to the WAL without waiting for the disk, so a killed or
    // crashed station loses no committed record and a record waits well under a millisecond in
    // the queue; only a power loss can take the last commits before the next checkpoint (as it
    // can the port logs, which are not synced either), never the file's consistency.
    const char* setup = readOnly ? "PRAGMA foreign_keys=ON;"
                                 : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;";
    std::string why;
    if (!connection->exec(setup, why)) {
        error = "'" + path + "' is not a results database: " + why;
        return nullptr;
    }
    return connection;
}

bool IsPostgresUrl(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

}  // namespace nalor
