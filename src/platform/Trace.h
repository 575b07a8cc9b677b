#pragma once
// The diagnostic trace: one record per event with the source file and line that wrote it.
// Off by default; stderr or a file when asked; an in-memory capture for tests.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nalor {

struct TraceRecord {
    const char* file;
    int line;
    std::string text;
};

class TraceSink {
public:
    virtual ~TraceSink() = default;
    // Callers skip formatting when this is false.
    virtual bool enabled() const { return true; }
    virtual void write(const char* file, int line, std::string_view text) = 0;
};

class NullTrace final : public TraceSink {
public:
    bool enabled() const override { return false; }
    void write(const char*, int, std::string_view) override {}
};

// Writes "file:line: text" records to a stream; text keeps its own line breaks.
class StreamTrace final : public TraceSink {
public:
    explicit StreamTrace(std::FILE* out, bool ownsStream = false) : out_(out), owns_(ownsStream) {}
    ~StreamTrace() override;
    static StreamTrace* openFile(const std::string& path);  // nullptr when it cannot be created
    void write(const char* file, int line, std::string_view text) override;

private:
    std::mutex mutex_;
    std::FILE* out_;
    bool owns_;
};

class CaptureTrace final : public TraceSink {
public:
    void write(const char* file, int line, std::string_view text) override;
    // Everything written so far, concatenated in order.
    std::string text() const;
    std::vector<TraceRecord> records() const;
    bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<TraceRecord> records_;
};

void TraceFormat(TraceSink& sink, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Shortens __FILE__ to the part below the source tree.
const char* TraceFileName(const char* path);

}  // namespace nalor

#define NALOR_TRACE(sink, ...)                                                            \
    do {                                                                                  \
        ::nalor::TraceSink& nalorTraceSink_ = (sink);                                     \
        if (nalorTraceSink_.enabled())                                                    \
            ::nalor::TraceFormat(nalorTraceSink_, __FILE__, __LINE__, __VA_ARGS__);       \
    } while (0)
