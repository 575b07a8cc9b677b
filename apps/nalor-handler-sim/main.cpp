// nalor-handler-sim: plays the automatic handler program for tests and demos. It owns the socket
// "AUTO_HANDLER_TCP", tells the station which sockets are loaded, starts them, polls their status
// and prints the results. The blocks are built here byte by byte, not with the station's code.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/CommandLine.h"
#include "platform/Bytes.h"
#include "platform/UnixSocket.h"

namespace {

// Exit statuses listed in the usage text; usage errors take theirs from ReportUsageError.
constexpr int kExitOk = 0;
constexpr int kExitFail = 1;
constexpr int kExitNoStation = 3;

// Socket i is bit i of the mask and byte 3 + i of both the start block and a results block.
constexpr int kSockets = 12;
// A results byte with this value means the socket is still under test; finished() keeps polling
// while any loaded socket shows it.
constexpr uint8_t kInTest = 0xFE;
// How long send() lets sendTo wait for the station before the send counts as failed.
constexpr int kSendWaitMs = 500;

using Block = std::array<uint8_t, nalor::kLinkBlockSize>;

constexpr const char* kProgram = "nalor-handler-sim";

void PrintUsage() {
    std::printf(
                 "Usage: nalor-handler-sim [options]\n"
                 "\n"
                 "Plays the handler program of the station's automatic handler link.\n"
                 "Without --sockets it only listens: it prints every message the station sends\n"
                 "and ends on a close request (this is what it does when the station starts it).\n"
                 "With --sockets it loads those sockets, starts them, polls the station until no\n"
                 "loaded socket is in test and prints one result per loaded socket.\n"
                 "\n"
                 "Options:\n"
                 "  --socket-dir DIR   socket folder (default $NALOR_SOCKET_FOLDER, $XDG_RUNTIME_DIR\n"
                 "                     or /tmp)\n"
                 "  --sockets LIST     loaded sockets, 0 to 11, comma separated (e.g. 0,1,4)\n"
                 "  --mask N           loaded sockets as a bit mask (decimal or 0x hexadecimal)\n"
                 "  --poll-ms N        status query interval (default 1000)\n"
                 "  --timeout-ms N     give up after N ms (0 = never; default 600000 with\n"
                 "                     --sockets, never when only listening)\n"
                 "  --texts A,B,C,D    send the four texts message first\n"
                 "  --close-station    send the station a close request at the end\n"
                 "  --help             this text\n"
                 "  --version          the program's version\n"
                 "\n"
                 "Exit status: 0 all loaded sockets passed, 1 a socket failed, 2 usage,\n"
                 "3 no station or no answer in time.\n");
}

int UsageError(const std::string& what) { return nalor::apps::ReportUsageError(kProgram, what); }

// Base 0 lets strtoul read decimal, 0x hexadecimal and leading-zero octal, so "0x1F" gives 31. The
// whole text must be used and errno must stay clear, so "12x" and out-of-range values fail.
bool ParseNumber(const std::string& text, unsigned long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoul only sets errno on error, so it is cleared first or an older value would fail a good
    // number.
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

// Splits at every comma and keeps empty pieces: "a,,b" gives a, "", b, and "" gives one empty
// piece, which ParseNumber rejects for --sockets.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        // On the last piece comma is npos, so the length npos - start makes substr take the rest
        // of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Returns a zeroed link block with the 16-bit little-endian code in bytes 0-1 and the reply flag
// in byte 2; payloads start at byte 3. MakeBlock(0x20, 1) begins 20 00 01.
Block MakeBlock(uint16_t code, uint8_t reply) {
    Block b{};
    nalor::PutLe16(&b[0], code);
    b[2] = reply;
    return b;
}

// Filled by main from the command line. Handler keeps a reference to it, so it must outlive the
// handler.
struct Options {
    std::string folder;
    uint16_t mask = 0;
    // Set by --sockets or --mask; chooses run() over listen().
    bool start = false;
    unsigned long pollMs = 1000;
    unsigned long timeoutMs = 600000;
    // Tells a default timeout from an explicit one, because listening without --timeout-ms must
    // never time out.
    bool timeoutGiven = false;
    std::vector<std::string> texts;
    bool closeStation = false;
};

// bind() must come first so the station can reach the handler socket. Then either listen() prints
// what arrives, or run() does the hello, start and polling exchange. Every wait shares one timeout
// measured from construction.
class Handler {
public:
    explicit Handler(const Options& options)
        : options_(options),
          stationPath_(nalor::SocketPath(options.folder, nalor::kStationSocketName)),
          begin_(std::chrono::steady_clock::now()) {}

    // Returns 0 or the errno-style code from UnixSocket, printed with strerror.
    int bind() {
        int rc = socket_.bind(nalor::SocketPath(options_.folder, nalor::kHandlerSocketName));
        if (rc != 0) {
            std::fprintf(stderr, "nalor-handler-sim: cannot open %s: %s\n",
                         nalor::SocketPath(options_.folder, nalor::kHandlerSocketName).c_str(),
                         std::strerror(rc));
        }
        return rc;
    }

    bool send(const Block& b) {
        // The handler may wait a little for a station that is busy reading.
        int rc = socket_.sendTo(stationPath_, b.data(), b.size(), kSendWaitMs);
        if (rc != 0) {
            std::fprintf(stderr, "nalor-handler-sim: no station at %s: %s\n", stationPath_.c_str(),
                         std::strerror(rc));
        }
        return rc == 0;
    }

    // The budget runs from construction, not from the last message, so the whole session shares
    // it; 0 turns it off.
    bool timedOut() const {
        if (options_.timeoutMs == 0) return false;
        auto elapsed = std::chrono::steady_clock::now() - begin_;
        return elapsed >= std::chrono::milliseconds(options_.timeoutMs);
    }

    // Waits up to waitMs for a well-formed block. Prints what it gets.
    bool receive(Block& out, int waitMs) {
        if (!socket_.waitReadable(waitMs)) return false;
        nalor::Datagram d;
        if (socket_.receive(d) != 0) return false;
        // A block of any other size is reported and treated like no message, so callers keep
        // waiting.
        if (d.length != nalor::kLinkBlockSize) {
            std::printf("dropped a %zu-byte message\n", d.length);
            return false;
        }
        out = d.data;
        return true;
    }

    // Names the codes the station sends; for results it prints the twelve socket bytes from byte
    // 3.
    static void printBlock(const Block& b) {
        uint16_t code = nalor::GetLe16(&b[0]);
        switch (code) {
            case 0x70: std::printf("station: hello\n"); break;
            case 0x60: std::printf("station: close request\n"); break;
            case 0x40: {
                std::printf("station: results");
                for (int i = 0; i < kSockets; ++i) std::printf(" %02X", b[size_t(3 + i)]);
                std::printf("\n");
                break;
            }
            default: std::printf("station: message 0x%02X\n", code); break;
        }
        std::fflush(stdout);
    }

    // Waits in 200 ms slices so the timeout is checked between them. Returns ok on a close request
    // (0x60), and the no-station status only when a timeout was set and ran out.
    int listen() {
        while (!timedOut()) {
            Block b;
            if (!receive(b, 200)) continue;
            printBlock(b);
            if (nalor::GetLe16(&b[0]) == 0x60) return kExitOk;
        }
        return kExitNoStation;
    }

    // Asks for a block with reply 1 and waits for it to come back.
    bool exchange(Block request, Block& answer) {
        // An answer is recognised only by carrying the request's code; other blocks are printed,
        // not dropped.
        uint16_t code = nalor::GetLe16(&request[0]);
        if (!send(request)) return false;
        while (!timedOut()) {
            Block b;
            if (!receive(b, 200)) continue;
            if (nalor::GetLe16(&b[0]) == code) {
                answer = b;
                return true;
            }
            printBlock(b);
        }
        return false;
    }

    // Sends hello (0x20 with reply 1), then the optional texts (0x50), then start (0x30), and
    // polls with 0x40 until a results block shows no loaded socket in test.
    int run() {
        Block answer;
        if (!exchange(MakeBlock(0x20, 1), answer)) return kExitNoStation;
        // Byte 515 of the hello answer holds the acknowledgement; any value but 1 ends the run as
        // a failure.
        if (answer[515] != 1) {
            std::fprintf(stderr, "nalor-handler-sim: the station did not acknowledge\n");
            return kExitFail;
        }
        if (!options_.texts.empty()) {
            Block t = MakeBlock(0x50, 0);
            // Each text fills a 32-byte field at 3 + 32 * i and is cut to 31 bytes, so the zeroed
            // block keeps a zero byte after it. Text 2, for example, starts at byte 67.
            for (size_t i = 0; i < options_.texts.size() && i < 4; ++i) {
                const std::string& text = options_.texts[i];
                std::memcpy(&t[3 + 32 * i], text.data(), std::min<size_t>(text.size(), 31));
            }
            if (!send(t)) return kExitNoStation;
        }
        Block start = MakeBlock(0x30, 0);
        // Mask 0x013 puts ones at bytes 3, 4 and 7 and zeros in the other socket bytes.
        for (int i = 0; i < kSockets; ++i) start[size_t(3 + i)] = (options_.mask >> i) & 1;
        if (!send(start)) return kExitNoStation;
        std::printf("start: mask 0x%03X\n", unsigned(options_.mask));
        std::fflush(stdout);

        Block results{};
        bool done = false;
        // A poll is sent only when pollMs passes with nothing received, so each incoming block
        // restarts the wait.
        while (!done && !timedOut()) {
            Block b;
            if (receive(b, int(options_.pollMs))) {
                printBlock(b);
                // Results blocks count whether the station sent them unasked or as answers to a
                // poll.
                if (nalor::GetLe16(&b[0]) == 0x40) {
                    results = b;
                    done = finished(b);
                }
                continue;
            }
            if (!send(MakeBlock(0x40, 0))) return kExitNoStation;
        }
        if (!done) {
            std::fprintf(stderr, "nalor-handler-sim: no final results in time\n");
            return kExitNoStation;
        }
        int status = kExitOk;
        for (int i = 0; i < kSockets; ++i) {
            // Sockets outside the mask get no line and cannot fail the run.
            if (!((options_.mask >> i) & 1)) continue;
            uint8_t r = results[size_t(3 + i)];
            std::printf("socket %d: 0x%02X %s\n", i, r, r == 0 ? "Pass" : "Error");
            // One failing socket sets the failure status, but every loaded socket is still
            // printed.
            if (r != 0) status = kExitFail;
        }
        // The close request's send result is ignored, so it cannot change the exit status.
        if (options_.closeStation) send(MakeBlock(0x60, 0));
        return status;
    }

private:
    // Unloaded sockets are ignored, so mask 0 finishes with the first results block.
    bool finished(const Block& b) const {
        for (int i = 0; i < kSockets; ++i) {
            if (((options_.mask >> i) & 1) && b[size_t(3 + i)] == kInTest) return false;
        }
        return true;
    }

    // Reference to main's Options.
    const Options& options_;
    std::string stationPath_;
    std::chrono::steady_clock::time_point begin_;
    nalor::UnixSocket socket_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.folder = nalor::DefaultSocketFolder();
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are answered before any option is checked.
    switch (nalor::apps::FindInfoRequest(args)) {
        case nalor::apps::InfoRequest::Help: PrintUsage(); return kExitOk;
        case nalor::apps::InfoRequest::Version: return nalor::apps::ReportVersion(kProgram);
        case nalor::apps::InfoRequest::None: break;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        unsigned long n = 0;
        if (a == "--close-station") {
            options.closeStation = true;
            continue;
        }
        // Every other argument must be one of the options that take a value.
        if (a != "--socket-dir" && a != "--sockets" && a != "--mask" && a != "--poll-ms" && a != "--timeout-ms" &&
            a != "--texts")
            return UsageError("unexpected argument '" + a + "'");
        if (i + 1 >= args.size()) return UsageError(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--socket-dir") {
            if (v.empty()) return UsageError("--socket-dir needs a folder");
            options.folder = v;
        } else if (a == "--sockets") {
            for (const std::string& part : Split(v)) {
                // n >= kSockets rejects 12 and up; "0,1,4" gives mask 0x013, and a repeated socket
                // changes nothing.
                if (!ParseNumber(part, n) || n >= kSockets)
                    return UsageError("--sockets takes sockets 0 to 11, not '" + part + "'");
                options.mask = uint16_t(options.mask | (1u << n));
            }
            // --sockets ORs into the mask but --mask replaces it: "--mask 0x3 --sockets 4" gives
            // 0x013, while "--sockets 4 --mask 0x3" gives 0x003.
            options.start = true;
        } else if (a == "--mask") {
            // 1 << 12 is 4096, so the largest mask is 0xFFF.
            if (!ParseNumber(v, n) || n >= (1ul << kSockets))
                return UsageError("--mask takes a 12-bit mask, not '" + v + "'");
            options.mask = uint16_t(n);
            options.start = true;
        } else if (a == "--poll-ms" || a == "--timeout-ms") {
            // Both times are capped at one day in milliseconds.
            if (!ParseNumber(v, n) || n > 86400000ul)
                return UsageError(a + " takes milliseconds from 0 to 86400000, not '" + v + "'");
            (a == "--poll-ms" ? options.pollMs : options.timeoutMs) = n;
            if (a == "--timeout-ms") options.timeoutGiven = true;
        } else {
            options.texts = Split(v);
            if (options.texts.size() > 4) return UsageError("--texts takes at most four texts");
        }
    }
    // A zero interval becomes 1 ms so receive() still waits between polls.
    if (options.pollMs == 0) options.pollMs = 1;
    // Listening without an explicit timeout ends only on a close request.
    if (!options.start && !options.timeoutGiven) options.timeoutMs = 0;

    Handler handler(options);
    // A handler socket that cannot be bound is reported with the no-station status.
    if (handler.bind() != 0) return kExitNoStation;
    return options.start ? handler.run() : handler.listen();
}
