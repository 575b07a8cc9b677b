#pragma once
// The two databases the results go to, behind one small connection interface: SQLite (a file
// on the station) and PostgreSQL (a server for a line). Values travel as text or NULL; both
// databases convert them to the column's type.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalor {

using SqlValue = std::optional<std::string>;

struct SqlRows {
    std::vector<std::string> columns;
    std::vector<std::vector<SqlValue>> rows;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // A statement with parameters 1..n in params; false with the database's message.
    bool exec(const std::string& sql, const std::vector<SqlValue>& params, std::string& error) {
        return run(sql, params, nullptr, error);
    }
    bool exec(const std::string& sql, std::string& error) { return run(sql, {}, nullptr, error); }
    bool query(const std::string& sql, const std::vector<SqlValue>& params, SqlRows& out, std::string& error) {
        out = {};
        return run(sql, params, &out, error);
    }
    // The n-th parameter's placeholder in this database's SQL (n from 1).
    virtual std::string param(int n) const = 0;
    virtual bool postgres() const = 0;
    // The connection still works; a server connection that does not is made again.
    virtual bool healthy() { return true; }

protected:
    // The statement, and its rows into out when out is not nullptr.
    virtual bool run(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* out,
                     std::string& error) = 0;
};

// The file is created when missing; WAL journal, synchronous=NORMAL (a committed record survives
// a crash of the program; a power loss never leaves the file inconsistent), a busy timeout for
// a history reader or a second writer at the same time. nullptr with the reason.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path, bool readOnly, std::string& error);

// A postgresql:// or postgres:// URL or a libpq keyword string. nullptr with the reason, also
// when this build has no PostgreSQL support.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, std::string& error);
bool PostgresSupported();

bool IsPostgresUrl(const std::string& target);

}  // namespace nalor
