/*
 * Paints one frame of the hex dump onto a QPainter from a model, a layout, a colour table and the
 * per-frame state. PaintHexDump first fills the client area and draws the optional edit bar and
 * header. It then walks the visible rows from model.top() and collects address and value texts
 * into three glyph runs, one per colour. The glyph indexes come from DumpGlyphs, which caches one
 * index per UTF-16 code unit for the current raw font. A text containing a character the font
 * lacks is drawn at once with drawText instead, and the runs are drawn after the loop while the
 * data area is clipped. Column lines, the hover frame and the focus rectangle go on top last,
 * unclipped.
 */
#include "gui/HexDumpPainter.h"

#include <QGlyphRun>
#include <QString>
#include <QVector>
#include <qdrawutil.h>

namespace nalor::gui {

DumpCellLook LookOfElement(const HexDumpModel& model, qsizetype element, const HexDumpPalette& colours, bool enabled,
                           const QPalette& system) {
    DumpCellLook look;
    // Disabled takes precedence over difference: a disabled control ignores model.differs and uses
    // the palette's Dark role.
    if (!enabled)
        look.text = system.color(QPalette::Active, QPalette::Dark);
    else
        look.text = colours[model.differs(element) ? kDiffersText : kValueText];
    // Without a selection the background stays an invalid QColor.
    if (model.isSelected(element)) look.background = colours[kSelectedBackground];
    return look;
}

namespace {

// Marks a cache slot that has not been looked up yet, kept apart from 0, which records that the
// font has no glyph.
constexpr quint32 kUnknown = 0xFFFFFFFFu;

}  // namespace

void DumpGlyphs::setFont(const QFont& font) {
    // Replacing the raw font makes every cached index stale, so the table is rebuilt below.
    raw_ = QRawFont::fromFont(font);
    // One slot for each of the 65536 char16_t values, so glyph() can index by code unit directly.
    glyphs_.assign(0x10000, kUnknown);
}

quint32 DumpGlyphs::glyph(char16_t c) {
    // Before the first setFont the table is empty and every character reports no glyph.
    if (glyphs_.empty()) return 0;
    quint32& g = glyphs_[c];
    if (g == kUnknown) {
        // An invalid raw font is treated as returning no indexes.
        const QList<quint32> found = raw_.isValid() ? raw_.glyphIndexesForString(QString(QChar(c))) : QList<quint32>();
        // Anything but exactly one index is cached as 0, so the lookup is not repeated and callers
        // fall back to drawText.
        g = found.size() == 1 ? found.front() : 0;
    }
    return g;
}

namespace {

// Texts of one colour, collected for one glyph run.
struct Run {
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
};

// Adds a text with its characters `cw` apart; returns false when a character has no glyph.
bool AddText(Run& run, DumpGlyphs& glyphs, const QString& text, int x, int baseline, int cw) {
    // The run's length before this text, so a failed text can be rolled back whole and is not
    // drawn twice by the drawText fallback.
    const qsizetype mark = run.glyphs.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A space adds no glyph but still uses its grid slot, because x comes from the index i:
        // for "1F 20" at x=100 with cw=8, '2' lands at 100+3*8=124.
        if (c == u' ') continue;
        const quint32 g = glyphs.glyph(c);
        if (g == 0) {
            run.glyphs.resize(mark);
            run.positions.resize(mark);
            return false;
        }
        run.glyphs.push_back(g);
        run.positions.push_back(QPointF(x + i * cw, baseline));
    }
    return true;
}

void DrawRun(QPainter& p, const DumpGlyphs& glyphs, const Run& run, const QColor& colour) {
    // An empty run is not drawn at all.
    if (run.glyphs.isEmpty()) return;
    QGlyphRun r;
    r.setRawFont(glyphs.rawFont());
    r.setGlyphIndexes(run.glyphs);
    r.setPositions(run.positions);
    p.setPen(colour);
    // The positions are already absolute, so the run is drawn at the origin.
    p.drawGlyphRun(QPointF(0, 0), r);
}

// Centres the font height in the cell, then moves down by the ascent: top 20, height 18,
// fontHeight 12 and ascent 10 give 20+3+10=33.
int Baseline(const QRect& cell, const DumpPaintState& s) { return cell.top() + (cell.height() - s.fontHeight) / 2 + s.ascent; }

void PaintEditBar(QPainter& p, const HexDumpModel& model, const HexDumpLayout& layout, const HexDumpPalette& colours,
                  const DumpPaintState& s, const QPalette& system) {
    const QRect bar = layout.editBarRect();
    qDrawShadePanel(&p, bar, system, false, 1, &system.brush(QPalette::Active, QPalette::Button));
    // With barElement out of range (for example on an empty model), the bar shows only the labels
    // and empty value boxes.
    const bool haveElement = s.barElement >= 0 && s.barElement < model.count();
    const int cw = layout.metrics().charWidth;
    for (const DumpBarField& f : layout.barFields()) {
        p.setPen(system.color(s.enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        p.drawText(f.nameRect.left(), Baseline(f.nameRect, s), QString::fromLatin1(DumpKindName(f.kind)) + u':');
        // The value box is one pixel shorter at both top and bottom.
        const QRect value = f.valueRect.adjusted(0, 1, 0, -1);
        p.fillRect(value, s.enabled ? colours[kBackground] : system.color(QPalette::Active, QPalette::Button));
        if (!haveElement) continue;
        QString text = model.cellText(f.kind, s.barElement);
        // A control value below 32 whose character text is empty is shown as "." in the bar.
        if (f.kind == DumpKind::Char && model.value(s.barElement) < 32 && text.isEmpty()) text = QStringLiteral(".");
        if (f.kind == DumpKind::Address)
            p.setPen(s.enabled ? colours[kAddressText] : system.color(QPalette::Active, QPalette::Dark));
        else
            p.setPen(LookOfElement(model, s.barElement, colours, s.enabled, system).text);
        // The value text starts one character width inside its box.
        p.drawText(value.left() + cw, Baseline(f.valueRect, s), text);
    }
}

void PaintHeader(QPainter& p, const HexDumpLayout& layout, const HexDumpPalette& colours, const DumpPaintState& s,
                 const QPalette& system) {
    const QRect header = layout.headerRect();
    p.setPen(s.enabled ? colours[kHeaderText] : system.color(QPalette::Active, QPalette::Dark));
    // Each column name is centred across the column's full width within the header strip.
    for (const DumpColumn& c : layout.columns())
        p.drawText(QRect(c.x, header.top(), c.width, header.height()), Qt::AlignCenter,
                   QString::fromLatin1(DumpKindName(c.kind)));
}

}  // namespace

void PaintHexDump(QPainter& p, const HexDumpModel& model, const HexDumpLayout& layout, const HexDumpPalette& colours,
                  const DumpPaintState& s, const QPalette& system, DumpGlyphs& glyphs) {
    const QRect all(QPoint(0, 0), layout.client());
    const QColor background = s.enabled ? colours[kBackground] : system.color(QPalette::Active, QPalette::Button);
    p.fillRect(all, background);
    if (layout.hasEditBar()) PaintEditBar(p, model, layout, colours, s, system);
    if (layout.hasHeader()) PaintHeader(p, layout, colours, s, system);

    const int perRow = layout.elementsPerRow();
    const qsizetype count = model.count();
    const qsizetype top = model.top();
    const QColor addressColour = s.enabled ? colours[kAddressText] : system.color(QPalette::Active, QPalette::Dark);
    const QColor plain = s.enabled ? colours[kValueText] : system.color(QPalette::Active, QPalette::Dark);
    // While disabled, changed values are drawn in the same colour as plain ones.
    const QColor changed = s.enabled ? colours[kDiffersText] : plain;
    const int cw = layout.metrics().charWidth;
    Run addresses, plainValues, changedValues;
    // The clip starts at dataTop, so grid text and selection fills cannot spill into the header or
    // the edit bar.
    p.setClipRect(QRect(0, layout.dataTop(), all.width(), all.height() - layout.dataTop()));
    for (int row = 0; row < layout.rows(); ++row) {
        const qsizetype first = top + qsizetype(row) * perRow;
        // The loop stops at the first row past the last element: with count 40, perRow 16 and top
        // 0, rows 0 to 2 start at 0, 16 and 32, and row 3 would start at 48.
        if (perRow <= 0 || first >= count) break;
        // All columns of a row share the baseline of that row's address cell.
        const int baseline = Baseline(layout.cellRect(DumpKind::Address, row, 0), s);
        for (const DumpColumn& c : layout.columns()) {
            if (c.kind == DumpKind::Address) {
                const QString text = model.cellText(c.kind, first);
                // The address column shows one text per row, for the row's first element.
                if (!AddText(addresses, glyphs, text, c.textX, baseline, cw)) {
                    p.setPen(addressColour);
                    p.drawText(c.textX, baseline, text);
                }
                continue;
            }
            const int y = layout.dataTop() + row * layout.metrics().rowHeight;
            // The last row may be partial, because its slots stop at count.
            for (int slot = 0; slot < perRow && first + slot < count; ++slot) {
                const qsizetype element = first + slot;
                if (model.isSelected(element)) {
                    // The character column's selection box starts at the text; other columns start
                    // half a character earlier. For example, textX 200, cw 8, step 24 and slot 2
                    // give 200-4+48=244.
                    const QRect cell(c.kind == DumpKind::Char ? c.textX + slot * c.step : c.textX - cw / 2 + slot * c.step,
                                     y, c.step, layout.metrics().rowHeight);
                    p.fillRect(cell, colours[kSelectedBackground]);
                }
                const QString text = model.cellText(c.kind, element);
                // An empty text draws nothing, but its selection fill above has already been
                // painted.
                if (text.isEmpty()) continue;
                const bool differs = model.differs(element);
                const int x = c.textX + slot * c.step;
                if (!AddText(differs ? changedValues : plainValues, glyphs, text, x, baseline, cw)) {
                    p.setPen(differs ? changed : plain);
                    p.drawText(x, baseline, text);
                }
            }
        }
    }
    // The runs are drawn after every selection fill, so their glyphs sit on top of the
    // backgrounds.
    DrawRun(p, glyphs, addresses, addressColour);
    DrawRun(p, glyphs, plainValues, plain);
    DrawRun(p, glyphs, changedValues, changed);
    // The clip is lifted so the column lines and the frames can reach the header and the whole
    // client area.
    p.setClipping(false);

    if (model.has(kVerticalLines)) {
        p.setPen(s.enabled ? colours[kColumnLines] : system.color(QPalette::Active, QPalette::Dark));
        // With a header, the lines start at its top and also separate the column names.
        const int lineTop = layout.hasHeader() ? layout.headerRect().top() : layout.dataTop();
        for (const DumpColumn& c : layout.columns()) {
            // Each line is drawn on the last pixel column of its column.
            const int x = c.x + c.width - 1;
            p.drawLine(x, lineTop, x, all.bottom());
        }
    }
    // Only data-column fields (codes from kColumnField up) get a hover frame; edit-bar fields do
    // not.
    if (model.has(kHoverFrame) && s.hoverElement >= 0 && s.hoverField >= kColumnField) {
        const QRect cell = layout.elementRect(KindOfField(s.hoverField), s.hoverElement, top);
        if (cell.isValid()) {
            p.setPen(colours[kHoverFrameColour]);
            p.setBrush(Qt::NoBrush);
            // Shrunk by one pixel so the 1-pixel outline stays inside the cell.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    }
    // A focused control gets a dotted rectangle around the whole client area.
    if (s.focused) {
        QPen pen(system.color(QPalette::Active, QPalette::Text));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(all.adjusted(0, 0, -1, -1));
    }
}

}  // namespace nalor::gui
