/*
 * Creates the Flash Data page's hex dump under its parent and redraws it when the page asks.
 */
#include "gui/SsdInfoDump.h"

namespace nalor::gui {

PageDump* MakePageDump(QWidget* parent) {
    auto* dump = new HexDump(parent);
    dump->setObjectName(QStringLiteral("flashDataDump"));
    return dump;
}

void RedrawPageDump(PageDump* dump) { dump->update(); }

}  // namespace nalor::gui
