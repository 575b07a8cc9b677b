/*
 * Builds the list's entries from raw tool lines. DisplayTextOfLine turns the bytes into the text
 * shown, and addLine keeps the unchanged bytes beside it under Qt::UserRole, so lines() can return
 * them for saving. The constructor sets a fixed-pitch font at the given pixel height.
 */
#include "gui/ToolMessageList.h"

#include <QFontDatabase>

namespace nalor::gui {
namespace {

constexpr int kTabStop = 8;

}  // namespace

QString DisplayTextOfLine(const std::string& line) {
    // The bytes are read as Latin-1, so each byte maps to exactly one character and none is lost
    // or rejected.
    QString text = QString::fromLatin1(line.data(), qsizetype(line.size()));
    text.remove(QLatin1Char('\r'));
    while (text.startsWith(QLatin1Char('\n'))) text.remove(0, 1);
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    QString shown;
    shown.reserve(text.size());
    int column = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t')) {
            // The column counts the characters shown so far; e.g. a tab at column 3 adds 5 spaces
            // to reach 8, and a tab at column 8 adds 8 to reach 16.
            const int spaces = kTabStop - column % kTabStop;
            shown.append(QString(spaces, QLatin1Char(' ')));
            column += spaces;
        } else {
            // A line break inside a line joins its parts.
            shown.append(c == QLatin1Char('\n') ? QLatin1Char(' ') : c);
            ++column;
        }
    }
    return shown;
}

ToolMessageList::ToolMessageList(int pixelHeight, QWidget* parent) : QListWidget(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Courier New and Courier are tried first, then the system fixed font's own family.
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Courier"), font.family()});
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(pixelHeight);
    setFont(font);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every entry is one line, so the list need not measure each one.
    setUniformItemSizes(true);
}

void ToolMessageList::addLine(const std::string& line) {
    auto* item = new QListWidgetItem(DisplayTextOfLine(line));
    // The line is stored as raw bytes so that lines() returns it exactly as written, line ends
    // included.
    item->setData(Qt::UserRole, QByteArray(line.data(), qsizetype(line.size())));
    addItem(item);
}

std::vector<std::string> ToolMessageList::lines() const {
    std::vector<std::string> out;
    out.reserve(size_t(count()));
    for (int i = 0; i < count(); ++i) out.push_back(item(i)->data(Qt::UserRole).toByteArray().toStdString());
    return out;
}

QStringList ToolMessageList::shownTexts() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) out.push_back(item(i)->text());
    return out;
}

}  // namespace nalor::gui
