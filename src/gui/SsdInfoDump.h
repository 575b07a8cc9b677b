#pragma once
// The Flash Data page's view of its page buffer: the hex dump control over the page's own
// copies of pageData and pageRef (bytes that differ show red); an edit comes back as
// valueEdited(index, value) and the page stores it.
#include "gui/HexDump.h"

namespace nalor::gui {

using PageDump = HexDump;
PageDump* MakePageDump(QWidget* parent);
// After the page changed the buffers in place.
void RedrawPageDump(PageDump* dump);

}  // namespace nalor::gui
