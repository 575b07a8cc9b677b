/*
 * Formats trace records and delivers them to a sink. NALOR_TRACE checks enabled() and calls
 * TraceFormat, which builds the text and hands it, with a shortened file name, to the sink's
 * write. StreamTrace writes each record to a stream with a "file:line: " prefix and flushes it.
 * CaptureTrace keeps the records in memory under a mutex so that tests can read them back.
 */
#include "platform/Trace.h"

#include <cstdarg>
#include <cstring>

namespace nalor {

const char* TraceFileName(const char* path) {
    // Markers are tried in list order, not by position in the path: "/x/apps/src/a.cpp" matches
    // "/src/" first and gives "src/a.cpp", and at + 1 drops the leading slash.
    for (const char* marker : {"/src/", "/sim/", "/apps/", "/tests/", "/bench/"}) {
        if (const char* at = std::strstr(path, marker)) return at + 1;
    }
    return path;
}

void TraceFormat(TraceSink& sink, const char* file, int line, const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes args, so the copy is kept for a second pass when 512 bytes are
    // too few: a 600-character message is formatted again into a 601-byte string, then its NUL is
    // cut off.
    va_copy(copy, args);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(copy);
        return;
    }
    if (size_t(needed) < sizeof small) {
        va_end(copy);
        sink.write(TraceFileName(file), line, std::string_view(small, size_t(needed)));
        return;
    }
    std::string big(size_t(needed) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(size_t(needed));
    sink.write(TraceFileName(file), line, big);
}

StreamTrace::~StreamTrace() {
    if (owns_ && out_) std::fclose(out_);
}

StreamTrace* StreamTrace::openFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return nullptr;
    return new StreamTrace(f, true);
}

void StreamTrace::write(const char* file, int line, std::string_view text) {
    std::lock_guard lock(mutex_);
    // The view has no NUL of its own, so its length bounds the print.
    std::fprintf(out_, "%s:%d: %.*s", file, line, int(text.size()), text.data());
    if (text.empty() || text.back() != '\n') std::fputc('\n', out_);
    std::fflush(out_);
}

void CaptureTrace::write(const char* file, int line, std::string_view text) {
    std::lock_guard lock(mutex_);
    records_.push_back({file, line, std::string(text)});
}

std::string CaptureTrace::text() const {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const auto& r : records_) all += r.text;
    return all;
}

std::vector<TraceRecord> CaptureTrace::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void CaptureTrace::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace nalor
