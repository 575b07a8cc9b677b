/*
 * Reads a text list of serial numbers, one per line, where a taken serial also carries "used", a
 * time and a port. The bytes are split into lines that keep their endings, ParseSerialListLine
 * classifies each line, and ScanList counts the serials, keeps the first problem and finds the
 * first unused line. inspect only reads and scans. take holds the lock file across reading,
 * scanning and rewriting, changes just the first unused line to UsedSerialLine's text, and hands
 * out the serial only after that write succeeds.
 */
#include "records/SerialList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <vector>

#include "config/SerialNumbers.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/IsoTime.h"

namespace nalor {
namespace {

// '\n' is not a blank here, because the text is split into lines before words are taken.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Example: " A1\tused x" gives "A1", "used" and "x"; an empty or all-blank text gives none. No
// word is ever empty.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !IsBlank(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// It is negative, so it cannot clash with an errno value, which is always positive.
constexpr int kNotRegular = -1;

// The file's bytes; errno of the failing step (or kNotRegular) otherwise.
int ReadWhole(const std::string& path, std::string& bytes) {
    // Not blocking on a FIFO someone named by mistake.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    // A directory reports EISDIR so that FileErrorText can name it; a FIFO, device or socket gets
    // kNotRegular.
    if (error == 0 && !S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
    if (error != 0) {
        ::close(fd);
        return error;
    }
    bytes.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return 0;
}

// The list's lines, each with its line break kept so that a rewrite changes only one line.
struct ListLine {
    std::string_view text;   // without the line break
    std::string_view ending;  // "\n", "\r\n" or "" for a last line without one
};

// Example: "A\r\nB\nC" gives {"A","\r\n"}, {"B","\n"} and {"C",""}, and empty bytes give no lines.
// The views point into bytes, which must outlive them.
std::vector<ListLine> SplitLines(std::string_view bytes) {
    std::vector<ListLine> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back({bytes.substr(start), {}});
            break;
        }
        size_t textEnd = end;
        // The textEnd > start test keeps an empty line "\n" from looking at the byte before it.
        if (textEnd > start && bytes[textEnd - 1] == '\r') --textEnd;
        lines.push_back({bytes.substr(start, textEnd - start), bytes.substr(textEnd, end + 1 - textEnd)});
        start = end + 1;
    }
    return lines;
}

// What the list holds: its counts, the first problem, and the line of the first unused serial.
struct Scan {
    SerialListState state;
    size_t firstUnused = SIZE_MAX;
    std::string firstSerial;
};

Scan ScanList(const std::string& path, const std::vector<ListLine>& lines) {
    Scan scan;
    // The value is the 1-based line that first held the serial; it is used in the duplicate
    // message.
    std::map<std::string, size_t, std::less<>> seen;  // serial -> line number
    for (size_t i = 0; i < lines.size(); ++i) {
        const SerialListLine line = ParseSerialListLine(lines[i].text);
        const std::string where = path + " line " + std::to_string(i + 1) + ": ";
        if (line.kind == SerialListLine::Kind::Skipped) continue;
        if (line.kind == SerialListLine::Kind::Bad) {
            // Only the first problem is kept, but counting goes on, so the counts cover the whole
            // list.
            if (scan.state.problem.empty()) scan.state.problem = where + line.problem;
            continue;
        }
        const auto [at, fresh] = seen.emplace(line.serial, i + 1);
        if (!fresh && scan.state.problem.empty())
            scan.state.problem =
                where + "serial number " + line.serial + " is on line " + std::to_string(at->second) + " already";
        if (line.kind == SerialListLine::Kind::Used) {
            ++scan.state.used;
        } else {
            ++scan.state.unused;
            if (scan.firstUnused == SIZE_MAX) {
                scan.firstUnused = i;
                scan.firstSerial = line.serial;
            }
        }
    }
    // A used-up list is reported only when no other problem was found.
    if (scan.state.problem.empty() && scan.state.unused == 0)
        scan.state.problem = "the serial list " + path + " is used up (" + std::to_string(scan.state.used) +
                             " serial numbers used): add serial numbers to it";
    return scan;
}

std::string ReadProblem(const std::string& path, int error) {
    return "cannot read the serial list " + path + ": " +
           (error == kNotRegular ? std::string("not a regular file") : FileErrorText(error));
}

}  // namespace

SerialListLine ParseSerialListLine(std::string_view text) {
    SerialListLine line;
    const std::vector<std::string_view> words = Words(text);
    // Words never yields an empty word, so the first word always has a first character. A blank
    // line, or one whose first word starts with '#', comes back as constructed.
    if (words.empty() || words.front().front() == '#') return line;
    const std::string_view serial = words.front();
    // A used line is not validated, and any words after "used" are ignored, so the time and port
    // on such a line never make it Bad.
    if (words.size() >= 2 && words[1] == "used") {
        line.kind = SerialListLine::Kind::Used;
        line.serial = std::string(serial);
        return line;
    }
    if (words.size() > 1) {
        line.kind = SerialListLine::Kind::Bad;
        line.problem = "\"" + std::string(text) + "\" is not one serial number (a line holds one, or \"<serial> used ...\")";
        return line;
    }
    const SerialEntryCheck check = ValidateSerialEntry(serial);
    if (!check.ok) {
        line.kind = SerialListLine::Kind::Bad;
        line.problem = "serial number " + std::string(serial) + " is refused: " + check.message;
        return line;
    }
    line.kind = SerialListLine::Kind::Unused;
    line.serial = std::string(serial);
    return line;
}

// The second word is "used", so ParseSerialListLine reads this line back as Used.
std::string UsedSerialLine(std::string_view serial, int64_t epochMs, int port) {
    return std::string(serial) + " used " + IsoTimeText(epochMs) + " port " + std::to_string(port);
}

SerialListState SerialList::inspect() const {
    std::string bytes;
    if (const int error = ReadWhole(path_, bytes); error != 0) {
        SerialListState state;
        state.problem = ReadProblem(path_, error);
        return state;
    }
    return ScanList(path_, SplitLines(bytes)).state;
}

SerialListTake SerialList::take(int port, int64_t epochMs) const {
    SerialListTake take;
    const std::string lockPath = LockFileFor(path_);
    FileLock lock;
    // The lock stays held until take returns, so reading, choosing and rewriting are one step
    // against other takers that use the same lock file.
    if (const int error = lock.acquire(lockPath, std::chrono::milliseconds(kSerialListLockWaitMs)); error != 0) {
        take.problem = "cannot lock the serial list (" + lockPath + "): " + FileErrorText(error);
        return take;
    }
    std::string bytes;
    if (const int error = ReadWhole(path_, bytes); error != 0) {
        take.problem = ReadProblem(path_, error);
        return take;
    }
    const std::vector<ListLine> lines = SplitLines(bytes);
    // The list is scanned again under the lock. A problem anywhere in it refuses the take, not
    // only one at the first unused line.
    const Scan scan = ScanList(path_, lines);
    if (!scan.state.problem.empty()) {
        take.problem = scan.state.problem;
        return take;
    }
    std::string rewritten;
    rewritten.reserve(bytes.size() + 64);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == scan.firstUnused)
            rewritten += UsedSerialLine(scan.firstSerial, epochMs, port);
        else
            rewritten += lines[i].text;
        // Each line keeps its own ending, so the taken line is the only one that changes.
        rewritten += lines[i].ending;
    }
    if (const int error = WriteFileWhole(path_, rewritten); error != 0) {
        take.problem = "serial number " + scan.firstSerial + " not taken: cannot mark it used in " + path_ + ": " +
                       FileErrorText(error);
        return take;
    }
    // The serial is set only after the write succeeded, so it is never handed out without being
    // marked used in the file.
    take.serial = scan.firstSerial;
    return take;
}

}  // namespace nalor
