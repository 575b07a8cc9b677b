#pragma once
// A tool page's message list: one entry per output line, in a fixed-pitch font. Each entry keeps
// the line as the tool wrote it (with its own "\r\n" or "\n") for saving; the list shows it
// without line ends and with tabs expanded.
#include <QListWidget>
#include <string>
#include <vector>

namespace nalor::gui {

// What the list shows for a line: no CR, no leading or trailing LF, an inner LF as a space,
// tabs to stops of 8.
QString DisplayTextOfLine(const std::string& line);

class ToolMessageList final : public QListWidget {
    Q_OBJECT
public:
    // pixelHeight: the font's height in pixels.
    explicit ToolMessageList(int pixelHeight, QWidget* parent = nullptr);

    // Adds the entry; the caller scrolls.
    void addLine(const std::string& line);
    // The lines as written, in order.
    std::vector<std::string> lines() const;
    // The shown texts, in order (for tests).
    QStringList shownTexts() const;
};

}  // namespace nalor::gui
