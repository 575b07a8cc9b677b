/*
 * Filters key events for the whole window: an unmodified Space press starts a run, Return, Enter
 * and Escape are swallowed, and every other key passes on.
 */
#include "gui/WindowKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace nalor::gui {

WindowKeys::WindowKeys(QWidget& window, std::function<void()> start)
    : QObject(&window), window_(window), start_(std::move(start)) {}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Dialogs and menus of the window keep their keys.
    if (widget == nullptr || widget->window() != &window_) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Combinations with Ctrl, Alt or Meta pass through, so shortcuts keep working.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key->key()) {
        case Qt::Key_Space:
            // The release and auto-repeats are still consumed, so holding the space bar starts a
            // single run.
            if (type == QEvent::KeyPress && !key->isAutoRepeat()) start_();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return true;
        default:
            return false;
    }
}

}  // namespace nalor::gui
