#pragma once
// Loads a binary code image from a file into controller memory and verifies it by read-back.
#include <cstdint>
#include <string>

#include "transport/DriveLink.h"
#include "transport/Transport.h"

namespace nalor {

inline constexpr int kLoadOk = 0;
inline constexpr int kLoadFailed = 2;    // missing or unreadable file, nothing to load, transport failure
inline constexpr int kLoadMismatch = 3;  // the read-back differs from the file

// Writes at most maxBytes of the file, from fileOffset on, to address in 512-byte blocks; the
// last block is padded with zeros. Bytes past maxBytes are not loaded.
int LoadCodeFile(Transport& transport, DriveLink& link, const std::string& path, uint32_t fileOffset,
                 uint32_t maxBytes, uint32_t address);

}  // namespace nalor
