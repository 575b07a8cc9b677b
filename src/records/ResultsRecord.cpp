/*
 * Makes the random session ids and the configuration file hashes that go into a results record.
 */
#include "records/ResultsRecord.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace nalor {

std::string NewResultsId() {
    std::random_device random;
    char text[33];
    // Four 32-bit values are written as eight hex digits each. Each snprintf's NUL is overwritten
    // by the next write, and the last one lands at text[32].
    for (int i = 0; i < 4; ++i) std::snprintf(text + i * 8, 9, "%08x", unsigned(random()));
    return text;
}

std::string FileHashText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    uint64_t hash = 14695981039346656037ull;
    char buffer[65536];
    // A short final read fails the stream but leaves gcount above zero, so the last partial block
    // is still hashed.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= uint8_t(buffer[i]);
            hash *= 1099511628211ull;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace nalor
