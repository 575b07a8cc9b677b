#pragma once
// The tools' message list and progress, handed to the window's thread: an operation on a
// worker adds lines and moves the progress bar; the widgets change on the window's thread in the
// order the calls were made.
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/ToolMessageList.h"
#include "tools/ToolContext.h"

namespace nalor::gui {

// Runs change at once on context's thread, or queues it there (dropped if context is gone).
void OnThreadOf(QObject* context, std::function<void()> change);

// Lines from a worker are gathered and shown together at the window thread's next turn, so a
// table of thousands of lines does not lay the list out once per line.
class ToolLineSink final : public QObject, public ToolLines {
    Q_OBJECT
public:
    explicit ToolLineSink(ToolMessageList* list);
    void add(const std::string& line) override;
    void clear() override;

private:
    // A pending change: a line, or nothing for "empty the list".
    using Change = std::optional<std::string>;
    void push(Change change);
    void flush();

    QPointer<ToolMessageList> list_;
    std::mutex mutex_;
    std::vector<Change> pending_;
    bool flushPosted_ = false;
};

class ToolProgressView final : public QObject, public ToolProgress {
    Q_OBJECT
public:
    ToolProgressView(QProgressBar* bar, QLabel* position, QLabel* elapsed);
    void setRange(uint32_t maximum) override;
    void setPosition(uint32_t position) override;
    void setPositionText(const std::string& text) override;
    void setElapsedText(const std::string& text) override;

private:
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> position_;
    QPointer<QLabel> elapsed_;
};

}  // namespace nalor::gui
