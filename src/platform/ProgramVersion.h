#pragma once
// The version of the station's programs, from the build.

namespace nalor {

#ifdef NALOR_VERSION_TEXT
inline constexpr const char* kProgramVersion = NALOR_VERSION_TEXT;
#else
inline constexpr const char* kProgramVersion = "unknown";
#endif

}  // namespace nalor
