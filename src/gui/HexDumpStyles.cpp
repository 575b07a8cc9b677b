/*
 * Supplies each dump kind's short name and the default colour table, taking the text, background,
 * line, header and hover colours from the system palette.
 */
#include "gui/HexDumpStyles.h"

namespace nalor::gui {

const char* DumpKindName(DumpKind k) {
    // Indexed by the kind's number, so it follows DumpKind's order.
    static const char* const names[kDumpKinds] = {"Addr", "Hex", "Dec", "Bin", "Oct", "Ascii"};
    return names[int(k)];
}

HexDumpPalette DefaultHexDumpColours(const QPalette& system) {
    const QColor shadow = system.color(QPalette::Active, QPalette::Dark);
    return {
        system.color(QPalette::Active, QPalette::Text),
        system.color(QPalette::Active, QPalette::Base),
        QColor(255, 0, 0),
        QColor(0, 0, 0),
        QColor(255, 255, 0),
        QColor(255, 255, 255),
        QColor(255, 0, 0),
        QColor(0, 255, 255),
        QColor(0, 176, 0),
        shadow,
        shadow,
        shadow,
    };
}

}  // namespace nalor::gui
