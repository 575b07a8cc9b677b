/*
 * Suggests a known name for a misspelt one: EditDistance fills an optimal-string-alignment table
 * three rows at a time, and NearestName runs it over every candidate and keeps the closest one
 * within a limit set by the name's length.
 */
#include "config/NearestName.h"

#include <algorithm>
#include <vector>

namespace nalor {
namespace {

// Only ASCII a-z are raised to upper case, so every other byte compares exactly.
char Fold(char c, bool ignoreCase) { return ignoreCase && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b, bool ignoreCase) {
    const size_t n = a.size(), m = b.size();
    // Three rows of the optimal-string-alignment table: i-2, i-1 and i.
    std::vector<size_t> before(m + 1), previous(m + 1), current(m + 1);
    for (size_t j = 0; j <= m; ++j) previous[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        current[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            const bool same = Fold(a[i - 1], ignoreCase) == Fold(b[j - 1], ignoreCase);
            size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && Fold(a[i - 1], ignoreCase) == Fold(b[j - 2], ignoreCase) &&
                Fold(a[i - 2], ignoreCase) == Fold(b[j - 1], ignoreCase))
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        // The two swaps rotate the rows: before becomes row i-1, previous becomes row i, and
        // current gets the old row i-2 to overwrite.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

std::string_view NearestName(std::string_view name, std::span<const std::string_view> candidates,
                             bool ignoreCase) {
    // A name of 10 characters accepts up to 3 steps; a name under 6 characters accepts only 1.
    const size_t limit = std::max<size_t>(1, name.size() / 3);
    std::string_view best;
    size_t bestDistance = limit + 1;
    for (std::string_view candidate : candidates) {
        if (!ignoreCase && EditDistance(name, candidate, true) == 0) return candidate;
        const size_t d = EditDistance(name, candidate, ignoreCase);
        // The strict comparison keeps the earliest candidate among equally close ones.
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

}  // namespace nalor
