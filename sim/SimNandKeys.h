#pragma once
// The profile keys of the flash and the LLF firmware (documented in SimProfile.h).
#include <string>
#include <string_view>

namespace nalor::sim {

struct SimProfile;

enum class SimKeyResult { Unknown, Applied, Bad };

// Applies one key=value pair to the profile. Bad leaves a one-line reason in error.
SimKeyResult ApplySimNandKey(std::string_view key, std::string_view value, SimProfile& profile, std::string& error);

// After all keys: checks that the geometry fits the firmware's tables and the simulator's limits.
bool CheckSimNandPlan(const SimProfile& profile, std::string& error);

}  // namespace nalor::sim
