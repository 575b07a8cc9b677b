#pragma once
// "Did you mean ...?" for a misspelt key: the known name closest by edit distance.
#include <cstddef>
#include <span>
#include <string_view>

namespace nalor {

// Insertions, deletions, substitutions and swaps of two neighbouring characters each count 1
// (so INC_SERAIL is one step from INC_SERIAL). Letter case is ignored when ignoreCase is set.
size_t EditDistance(std::string_view a, std::string_view b, bool ignoreCase);

// The candidate nearest to name, or an empty view when none is close enough to be a likely
// misspelling (at most a third of the name's length, at least one step). A candidate that
// differs only in letter case is always nearest.
std::string_view NearestName(std::string_view name, std::span<const std::string_view> candidates,
                             bool ignoreCase);

}  // namespace nalor
