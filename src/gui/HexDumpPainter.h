#pragma once
// Draws the hex dump: edit bar, header row, the visible rows only, column lines, hover frame
// and focus rectangle. The colour of each value is chosen here and can be asked for on its own.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <vector>

#include "gui/HexDumpLayout.h"

namespace nalor::gui {

struct DumpCellLook {
    QColor text;
    QColor background;  // invalid: the column's background shows
};

struct DumpPaintState {
    bool enabled = true;
    bool focused = false;
    int hoverField = -1;
    qsizetype hoverElement = -1;
    qsizetype barElement = 0;  // the element the edit bar shows
    int ascent = 10;
    int fontHeight = 12;
};

// The font's glyphs by character, so that whole views go out in a few glyph runs with every
// character on the grid of the character width.
class DumpGlyphs {
public:
    void setFont(const QFont& font);
    const QRawFont& rawFont() const { return raw_; }
    // 0 when the font has no glyph for the character.
    quint32 glyph(char16_t c);

private:
    QRawFont raw_;
    std::vector<quint32> glyphs_;  // by character; kUnknown until looked up
};

// A value equal to its reference in colour 0, a different one in colour 2; selected elements on
// colour 7. A disabled control draws its text in the button-shadow colour.
DumpCellLook LookOfElement(const HexDumpModel& model, qsizetype element, const HexDumpPalette& colours, bool enabled,
                           const QPalette& system);

void PaintHexDump(QPainter& painter, const HexDumpModel& model, const HexDumpLayout& layout,
                  const HexDumpPalette& colours, const DumpPaintState& state, const QPalette& system,
                  DumpGlyphs& glyphs);

}  // namespace nalor::gui
