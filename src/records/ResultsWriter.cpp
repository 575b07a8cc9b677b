/*
 * Runs the path from push() to the local file and on to the server: push() appends to queue_ under
 * mutex_, the writer thread commits each entry with WriteResultsEntry, and the optional forwarder
 * thread moves outbox rows with ForwardOldest. All counters, error texts and stop flags share
 * mutex_. Three condition variables wake the writer, the forwarder and anyone flushing. The
 * destructor stops the writer first, so every queued entry is committed or failed before the
 * forwarder's grace period starts.
 */
#include "records/ResultsWriter.h"

#include "records/ResultsSchema.h"

namespace nalor {

std::string WithConnectTimeout(const std::string& url, int seconds) {
    if (url.find("connect_timeout") != std::string::npos) return url;
    const std::string value = "connect_timeout=" + std::to_string(seconds);
    if (!IsPostgresUrl(url)) return url + " " + value;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + value;
}

std::unique_ptr<ResultsWriter> ResultsWriter::Open(const ResultsTarget& target, std::string& error) {
    std::unique_ptr<SqlConnection> local = OpenSqlite(target.localPath, false, error);
    if (!local) return nullptr;
    std::string why;
    // The file is migrated before any thread starts, so the writer only ever writes to a file at
    // kResultsSchemaVersion.
    if (!MigrateResults(*local, why)) {
        error = "the results database '" + target.localPath + "' cannot be used: " + why;
        return nullptr;
    }
    return std::unique_ptr<ResultsWriter>(new ResultsWriter(target, std::move(local)));
}

ResultsWriter::ResultsWriter(const ResultsTarget& target, std::unique_ptr<SqlConnection> local)
    : target_(target), local_(std::move(local)) {
    // The threads start in the body, after every member is initialised. Without a server,
    // forwarder_ is never joinable, and the destructor relies on that.
    writer_ = std::thread([this] { writeLoop(); });
    if (!target_.serverUrl.empty()) forwarder_ = std::thread([this] { forwardLoop(); });
}

ResultsWriter::~ResultsWriter() {
    {
        std::lock_guard lock(mutex_);
        stopWriter_ = true;
    }
    wake_.notify_all();
    // The writer is joined first because writeLoop returns only with queue_ empty, so the grace
    // below covers every pushed entry.
    writer_.join();
    if (forwarder_.joinable()) {
        flushServer(target_.forwardGrace);
        {
            std::lock_guard lock(mutex_);
            stopForwarder_ = true;
        }
        forwardWake_.notify_all();
        forwarder_.join();
    }
}

void ResultsWriter::push(ResultsEntry entry) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(entry));
        ++pushed_;
    }
    wake_.notify_one();
}

void ResultsWriter::flushLocal() {
    std::unique_lock lock(mutex_);
    // Failed entries count too, so a file that keeps refusing writes never leaves this waiting
    // forever.
    done_.wait(lock, [this] { return committed_ + failed_ >= pushed_; });
}

bool ResultsWriter::flushServer(std::chrono::milliseconds limit) {
    flushLocal();
    std::unique_lock lock(mutex_);
    if (target_.serverUrl.empty()) return true;
    forwardWake_.notify_all();
    // emptyAt_ starts at UINT64_MAX, so this is true only once the forwarder has found the outbox
    // empty after every commit so far. Example: committed_ 5 and emptyAt_ 5 mean that entries 1 to
    // 5 are on the server.
    return done_.wait_for(lock, limit, [this] { return emptyAt_ == committed_; });
}

uint64_t ResultsWriter::committed() const {
    std::lock_guard lock(mutex_);
    return committed_;
}

uint64_t ResultsWriter::forwarded() const {
    std::lock_guard lock(mutex_);
    return forwarded_;
}

std::string ResultsWriter::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_.empty() ? serverError_ : lastError_;
}

void ResultsWriter::writeLoop() {
    const bool outbox = !target_.serverUrl.empty();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopWriter_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and everything is written
        ResultsEntry entry = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::string error;
        // A busy or briefly failing file is tried again a few times before the entry is given up.
        bool ok = false;
        // An entry gets at most three attempts, 50 ms apart; after that it is given up and counted
        // in failed_.
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
            ok = WriteResultsEntry(*local_, entry, outbox, error);
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        lock.lock();
        if (ok) {
            ++committed_;
        } else {
            ++failed_;
            lastError_ = "drive " + entry.drive.id + " not written to '" + target_.localPath + "': " + error;
        }
        done_.notify_all();
        // The forwarder is woken at once, so a new outbox entry does not wait out retryInterval.
        forwardWake_.notify_all();
    }
}

void ResultsWriter::forwardLoop() {
    std::string error;
    // The outbox is read through a connection of its own: the writer never waits for it.
    std::unique_ptr<SqlConnection> local = OpenSqlite(target_.localPath, false, error);
    std::unique_ptr<SqlConnection> server;
    const std::string url = WithConnectTimeout(target_.serverUrl, 2);
    std::unique_lock lock(mutex_);
    while (!stopForwarder_) {
        // Everything committed up to here is in the outbox when it is read below.
        const uint64_t before = committed_;
        lock.unlock();
        bool sent = false, failed = false;
        if (!local) {
            failed = true;
        } else if (!server || !server->healthy()) {
            server = OpenPostgres(url, error);
            if (server && !MigrateResults(*server, error)) server.reset();
            failed = !server;
        }
        if (!failed) failed = !ForwardOldest(*local, *server, sent, error);
        lock.lock();
        if (failed) {
            serverError_ = "results server: " + error;
            forwardWake_.wait_for(lock, target_.retryInterval, [this] { return stopForwarder_; });
            continue;
        }
        serverError_.clear();
        if (sent) {
            ++forwarded_;
            // After a sent entry the loop goes round again without waiting, so it drains the
            // outbox as fast as the server takes entries.
            continue;
        }
        emptyAt_ = before;
        done_.notify_all();
        // The forwarder sleeps until it is stopped, a new commit makes committed_ differ from
        // emptyAt_, or retryInterval passes.
        forwardWake_.wait_for(lock, target_.retryInterval, [this] { return stopForwarder_ || committed_ != emptyAt_; });
    }
}

}  // namespace nalor
