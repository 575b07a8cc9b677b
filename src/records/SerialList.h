#pragma once
// A file of serial numbers handed to drives one by one (nalor-cli run --serials): a line holds
// one serial; blank lines and lines starting with '#' are skipped. A serial handed out has its
// line rewritten as "<serial> used <ISO 8601 time> port <N>" before anybody gets it, so a
// station that restarts, or a second station on the same file, never hands it out again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nalor {

// How long a take waits for another holder of the list's lock.
inline constexpr int kSerialListLockWaitMs = 10000;

struct SerialListLine {
    enum class Kind { Skipped, Unused, Used, Bad };
    Kind kind = Kind::Skipped;
    std::string serial;   // Unused and Used
    std::string problem;  // Bad: what is wrong with the line
};

// One line without its line break (a trailing '\r' is ignored). A serial must pass the checks
// of a typed serial (at most 20 characters of A-Z, a-z, 0-9, '-', '_', '.').
SerialListLine ParseSerialListLine(std::string_view line);

// "<serial> used <time> port <port>"
std::string UsedSerialLine(std::string_view serial, int64_t epochMs, int port);

struct SerialListState {
    size_t unused = 0;
    size_t used = 0;
    // Empty when the list can hand out serials: otherwise one line that says what to fix
    // (unreadable, a bad or repeated line, used up).
    std::string problem;
};

struct SerialListTake {
    std::string serial;   // empty when none was taken
    std::string problem;  // one line, empty when taken
    bool ok() const { return problem.empty(); }
};

class SerialList {
public:
    explicit SerialList(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // Reads the list as it is now, changing nothing.
    SerialListState inspect() const;

    // The first unused serial, for the drive on port (from 1). Under the list's lock
    // (LockFileFor(path), shared with every process that takes from it) the file is read
    // again, the serial's line marked used at epochMs and the file rewritten whole; only
    // then is the serial returned. A list that cannot be read, locked or rewritten, holds a bad
    // or repeated line, or is used up hands out nothing and says why.
    SerialListTake take(int port, int64_t epochMs) const;

private:
    std::string path_;
};

}  // namespace nalor
