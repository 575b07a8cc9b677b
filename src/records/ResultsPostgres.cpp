/*
 * Connects to a PostgreSQL server through libpq and puts the connection behind the SqlConnection
 * interface; a build without libpq gets an opener that always fails with a reason.
 * PostgresConnection owns its PGconn and runs each statement with its parameters passed as text,
 * sending an empty optional as SQL NULL, then copies the result's column names and rows into
 * SqlRows. OpenPostgres hands out a connection only once its status is CONNECTION_OK, and it
 * silences server notices first.
 */
#include "records/ResultsSql.h"

#ifdef NALOR_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace nalor {

#ifdef NALOR_HAVE_LIBPQ
namespace {

// libpq gives a null PGconn only when it ran out of memory. Its messages end in a newline, which
// is trimmed here so the text fits inside one line.
std::string MessageOf(PGconn* conn) {
    std::string text = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class PostgresConnection final : public SqlConnection {
public:
    explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
    // The connection owns conn_ and closes it when destroyed.
    ~PostgresConnection() override { PQfinish(conn_); }

    std::string param(int n) const override { return "$" + std::to_string(n); }
    bool postgres() const override { return true; }
    // PQreset is tried once and reconnects with the same parameters. The result is true only when
    // the connection is usable afterwards.
    bool healthy() override {
        if (PQstatus(conn_) == CONNECTION_OK) return true;
        PQreset(conn_);
        return PQstatus(conn_) == CONNECTION_OK;
    }

private:
    // PQexecParams gets no parameter types, so the server infers them, and parameters and results
    // both travel in text format.
    bool run(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* out, std::string& error) override {
        std::vector<const char*> values;
        // An empty optional becomes a null pointer, which libpq sends as SQL NULL.
        for (const SqlValue& v : params) values.push_back(v ? v->c_str() : nullptr);
        // Without parameters several statements may go in one text.
        PGresult* result = params.empty() ? PQexec(conn_, sql.c_str())
                                          : PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr,
                                                         values.data(), nullptr, nullptr, 0);
        // PQresultStatus of a null result reports a fatal error, so a failed allocation also lands
        // in the error branch.
        const ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error = result != nullptr ? PQresultErrorMessage(result) : MessageOf(conn_);
            while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
            // Some failures leave the result's message empty; the connection's message is used
            // then.
            if (error.empty()) error = MessageOf(conn_);
            PQclear(result);
            return false;
        }
        if (out != nullptr) {
            const int columns = PQnfields(result);
            for (int c = 0; c < columns; ++c) out->columns.emplace_back(PQfname(result, c));
            const int rows = PQntuples(result);
            out->rows.reserve(size_t(rows));
            for (int r = 0; r < rows; ++r) {
                std::vector<SqlValue>& row = out->rows.emplace_back();
                row.reserve(size_t(columns));
                for (int c = 0; c < columns; ++c) {
                    // PQgetisnull tells NULL apart from an empty text, and PQgetlength keeps the
                    // value's exact length.
                    if (PQgetisnull(result, r, c) != 0)
                        row.emplace_back();
                    else
                        row.emplace_back(std::in_place, PQgetvalue(result, r, c), size_t(PQgetlength(result, r, c)));
                }
            }
        }
        PQclear(result);
        return true;
    }

    PGconn* conn_;
};

// Notices (e.g. "relation already exists, skipping") are not the operator's business.
void Quiet(void*, const char*) {}

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, std::string& error) {
    PGconn* conn = PQconnectdb(url.c_str());
    // The PGconn is freed with PQfinish even when connecting failed, as libpq requires.
    if (PQstatus(conn) != CONNECTION_OK) {
        error = "cannot connect to the PostgreSQL server: " + MessageOf(conn);
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, &Quiet, nullptr);
    return std::make_unique<PostgresConnection>(conn);
}

bool PostgresSupported() { return true; }

#else

std::unique_ptr<SqlConnection> OpenPostgres(const std::string&, std::string& error) {
    error = "this build has no PostgreSQL support (libpq was not found when it was built)";
    return nullptr;
}

bool PostgresSupported() { return false; }

#endif

}  // namespace nalor
