#pragma once
// The "Bad Block Info" and "Erase Count" pages' analyses, on the live slot of the selected port.
// Each fills env.lines (emptied first); true when the table was listed.
#include "tools/ToolContext.h"

namespace nalor {

bool AnalyseBadBlocks(ToolEnvironment& env, ToolPageState& page);
bool AnalyseEraseCounts(ToolEnvironment& env, ToolPageState& page);

// Titles of the "Can not save file" box when a page's list is saved as text (SaveMessageLines).
// The "Flash Data" page uses the erase count page's title.
inline constexpr const char* kSaveBadBlockTitle = "Save Bad Block Info";
inline constexpr const char* kSaveEraseCountTitle = "Save Erase Count Info";

}  // namespace nalor
