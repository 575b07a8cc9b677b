/*
 * Carries tool output lines and progress updates from any thread to widgets that live on the
 * window's thread. ToolLineSink queues each added line or clear as a Change under a mutex and
 * posts at most one flush per batch; flush takes the whole batch and applies it to the list with
 * updates off. ToolProgressView clamps its unsigned values into int range and sends each widget
 * change through OnThreadOf. Every target is a QPointer checked before use, so a deleted widget is
 * skipped.
 */
#include "gui/ToolLineSink.h"

#include <QScrollBar>
#include <QThread>
#include <algorithm>

namespace nalor::gui {

void OnThreadOf(QObject* context, std::function<void()> change) {
    if (QThread::currentThread() == context->thread()) {
        change();
        return;
    }
    QMetaObject::invokeMethod(context, std::move(change), Qt::QueuedConnection);
}

ToolLineSink::ToolLineSink(ToolMessageList* list) : QObject(list), list_(list) {}

void ToolLineSink::add(const std::string& line) { push(line); }

void ToolLineSink::clear() { push(std::nullopt); }

void ToolLineSink::push(Change change) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(change));
        // Only the first change of a batch posts a flush; later ones join it until flush clears
        // flushPosted_.
        if (flushPosted_) return;
        flushPosted_ = true;
    }
    // On the list's own thread the flush runs at once, so a line added from the window thread is
    // in the list before add returns.
    if (QThread::currentThread() == thread())
        flush();
    else
        QMetaObject::invokeMethod(this, &ToolLineSink::flush, Qt::QueuedConnection);
}

void ToolLineSink::flush() {
    std::vector<Change> changes;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock and working on the copy lets workers keep pushing while the list
        // changes; a push during the loop posts a fresh flush.
        changes.swap(pending_);
        flushPosted_ = false;
    }
    if (!list_) return;
    // A list that shows its last line keeps following; a new output is shown from its top.
    const QScrollBar* bar = list_->verticalScrollBar();
    // Following is decided before the batch: a list scrolled to its end keeps following, while an
    // empty list or one scrolled up stays where it is.
    bool follow = list_->count() > 0 && bar->value() == bar->maximum();
    list_->setUpdatesEnabled(false);
    for (Change& c : changes) {
        if (c) {
            list_->addLine(*c);
        } else {
            list_->clear();
            // Lines after a clear start a new output, which is shown from its top.
            follow = false;
        }
    }
    list_->setUpdatesEnabled(true);
    if (follow) list_->scrollToBottom();
}

ToolProgressView::ToolProgressView(QProgressBar* bar, QLabel* position, QLabel* elapsed)
    : QObject(bar), bar_(bar), position_(position), elapsed_(elapsed) {}

void ToolProgressView::setRange(uint32_t maximum) {
    // QProgressBar takes an int, so larger values are clamped; e.g. 3000000000 becomes 2147483647.
    const int top = int(std::min<uint32_t>(maximum, INT32_MAX));
    OnThreadOf(this, [this, top] {
        if (bar_) bar_->setRange(0, top);
    });
}

void ToolProgressView::setPosition(uint32_t position) {
    const int at = int(std::min<uint32_t>(position, INT32_MAX));
    OnThreadOf(this, [this, at] {
        // Clamped to the bar's maximum as it stands when the change runs, after any setRange
        // queued before it.
        if (bar_) bar_->setValue(std::min(at, bar_->maximum()));
    });
}

void ToolProgressView::setPositionText(const std::string& text) {
    OnThreadOf(this, [this, text] {
        if (position_) position_->setText(QString::fromStdString(text));
    });
}

void ToolProgressView::setElapsedText(const std::string& text) {
    OnThreadOf(this, [this, text] {
        if (elapsed_) elapsed_->setText(QString::fromStdString(text));
    });
}

}  // namespace nalor::gui
