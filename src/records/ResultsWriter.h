#pragma once
// Writes the station's results without ever making the station wait: push() queues an entry
// and returns; one writer thread commits the entries in the order they came to the local SQLite
// file, one transaction each. With a line server the local file is also the outbox: a second
// thread forwards its entries, oldest first, to PostgreSQL, and an entry leaves the outbox only
// once the server has committed it, so a lost server or a restart of the station loses nothing.
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "records/ResultsRecord.h"
#include "records/ResultsSql.h"

namespace nalor {

// The station folder's own results database, and the outbox of a station that writes to a server.
inline constexpr const char* kResultsFileName = "results.sqlite";

struct ResultsTarget {
    std::string localPath;  // the SQLite file
    std::string serverUrl;  // postgresql://...; "" when the station keeps its records alone
    // How long closing waits for the outbox to empty into the server before it leaves the rest
    // for the next start.
    std::chrono::milliseconds forwardGrace{3000};
    // How long the forwarder waits before it tries a lost server again.
    std::chrono::milliseconds retryInterval{500};
};

class ResultsWriter {
public:
    // Opens (creating or migrating) the local file; the server is reached from the forwarding
    // thread. nullptr with the reason when the local file cannot be used.
    static std::unique_ptr<ResultsWriter> Open(const ResultsTarget& target, std::string& error);
    // Writes everything queued, gives the forwarder up to forwardGrace, and ends the threads.
    ~ResultsWriter();
    ResultsWriter(const ResultsWriter&) = delete;
    ResultsWriter& operator=(const ResultsWriter&) = delete;

    void push(ResultsEntry entry);
    // Waits until every entry pushed so far is committed locally (or failed); for tests and tools.
    void flushLocal();
    // Waits up to limit until the outbox is empty; true when it is.
    bool flushServer(std::chrono::milliseconds limit);

    uint64_t committed() const;
    uint64_t forwarded() const;
    // The last failure to write the local file, else the server's failure while it lasts; "" when
    // none.
    std::string lastError() const;

private:
    ResultsWriter(const ResultsTarget& target, std::unique_ptr<SqlConnection> local);
    void writeLoop();
    void forwardLoop();

    ResultsTarget target_;
    std::unique_ptr<SqlConnection> local_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;       // the writer: an entry or the end
    std::condition_variable done_;       // flushLocal and flushServer
    std::condition_variable forwardWake_;
    std::deque<ResultsEntry> queue_;
    uint64_t pushed_ = 0, committed_ = 0, failed_ = 0, forwarded_ = 0;
    // committed_ as it was when the forwarder last found the outbox empty.
    uint64_t emptyAt_ = UINT64_MAX;
    bool stopWriter_ = false, stopForwarder_ = false;
    std::string lastError_;
    std::string serverError_;  // cleared once the server takes entries again
    std::thread writer_;
    std::thread forwarder_;
};

// A PostgreSQL URL with a connect timeout of its own unless it names one, so that a lost server
// never holds the forwarder for long.
std::string WithConnectTimeout(const std::string& url, int seconds);

}  // namespace nalor
