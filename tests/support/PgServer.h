#pragma once
// A throw-away PostgreSQL server for a test: initdb and pg_ctl from Debian's postgresql package
// in a fresh folder under /tmp (a socket path must stay short), listening on a Unix socket only,
// stopped and removed when the object goes. Not available when the binaries are missing or the
// test runs as root without a user to run the server as; available() says why.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace nalor::testing {

class PgServer {
public:
    PgServer() {
        char name[] = "/tmp/nalor-pg-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            why_ = "no temporary folder";
            return;
        }
        folder_ = name;
        bin_ = FindBin();
        if (bin_.empty()) {
            why_ = "no PostgreSQL server binaries (initdb, pg_ctl) under /usr/lib/postgresql/*/bin";
            return;
        }
        // The server refuses to run as root: it then runs as the postgres user of the package.
        if (::geteuid() == 0) {
            if (::getpwnam("postgres") == nullptr) {
                why_ = "running as root and no 'postgres' user to run the server as";
                return;
            }
            runAs_ = "runuser -u postgres -- ";
            Shell("chown -R postgres '" + folder_.string() + "'");
        }
        const std::string data = (folder_ / "data").string();
        if (Shell(runAs_ + "'" + bin_ + "/initdb' -N -A trust -U nalor -D '" + data + "' >'" + (folder_ / "initdb.log").string() +
                  "' 2>&1") != 0) {
            why_ = "initdb failed (see " + (folder_ / "initdb.log").string() + ")";
            return;
        }
        ready_ = true;
    }
    ~PgServer() {
        stop();
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    bool available() const { return ready_; }
    const std::string& why() const { return why_; }

    bool start() {
        if (!ready_) return false;
        if (running_) return true;
        const std::string options = "-c listen_addresses='' -c unix_socket_directories='" + folder_.string() +
                                    "' -c fsync=off -c port=" + std::to_string(kPort);
        running_ = Shell(runAs_ + "'" + bin_ + "/pg_ctl' -w -t 30 -D '" + (folder_ / "data").string() + "' -l '" +
                         (folder_ / "server.log").string() + "' -o \"" + options + "\" start >/dev/null 2>&1") == 0;
        return running_;
    }
    // Fast shutdown: open connections are ended, as when a server goes away.
    bool stop() {
        if (!running_) return true;
        running_ = false;
        return Shell(runAs_ + "'" + bin_ + "/pg_ctl' -w -m fast -D '" + (folder_ / "data").string() +
                     "' stop >/dev/null 2>&1") == 0;
    }
    // A database of its own for each name.
    bool createDatabase(const std::string& name) {
        return Shell("'" + bin_ + "/createdb' -h '" + folder_.string() + "' -p " + std::to_string(kPort) +
                     " -U nalor " + name + " >/dev/null 2>&1") == 0;
    }
    std::string url(const std::string& database) const {
        return "postgresql://nalor@/" + database + "?host=" + folder_.string() + "&port=" + std::to_string(kPort);
    }

private:
    static constexpr int kPort = 54329;
    static int Shell(const std::string& command) { return std::system(command.c_str()); }
    static std::string FindBin() {
        std::error_code ec;
        std::string best;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const auto bin = entry.path() / "bin";
            if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") &&
                bin.string() > best)
                best = bin.string();
        }
        return best;
    }

    std::filesystem::path folder_;
    std::string bin_, why_, runAs_;
    bool ready_ = false, running_ = false;
};

// A test that needs the server skips without one, except in CI (CI=true), where it fails.
#define NALOR_REQUIRE_PG(server)                                                                            \
    do {                                                                                                   \
        if (!(server).available()) {                                                                       \
            const char* ci = std::getenv("CI");                                                            \
            if (ci != nullptr && std::string(ci) == "true") FAIL() << "PostgreSQL: " << (server).why();    \
            GTEST_SKIP() << "skipped: PostgreSQL: " << (server).why();                                     \
        }                                                                                                  \
        ASSERT_TRUE((server).start()) << "the PostgreSQL server did not start";                           \
    } while (0)

}  // namespace nalor::testing
