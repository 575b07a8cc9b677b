/*
 * Asks for a save path on the object's thread. When already there it asks directly; otherwise it
 * posts the chooser and blocks on a PromptAnswer until the chooser answers or abandon() stops the
 * wait. choose runs the replaceable chooser_ and then adds the default extension. The result is
 * made absolute, and an empty choice means cancelled.
 */
#include "gui/ToolSaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <memory>

#include "gui/ToolLineSink.h"
#include "platform/UiPort.h"

namespace nalor::gui {

QString ChooseToolSaveFile(QWidget* owner, SaveKind kind, const QString& title, const QString& folder) {
    const bool text = kind == SaveKind::Text;
    QFileDialog dialog(owner, title, folder,
                       text ? QStringLiteral("Text Files (*.txt);;All Files (*.*)")
                            : QStringLiteral("Binary Files (*.bin);;All Files (*.*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(text ? QStringLiteral("txt") : QStringLiteral("bin"));
    // A rejected dialog, or one with no selection, returns "", which the callers treat as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

QString WithDefaultExtension(const QString& path, SaveKind kind) {
    // An empty path stays empty so that cancelling still reads as cancelled; e.g. "report" becomes
    // "report.txt", while "report.log" is kept.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + (kind == SaveKind::Text ? QStringLiteral(".txt") : QStringLiteral(".bin"));
}

ToolSaveDialog::ToolSaveDialog(QWidget* owner, QString workingFolder)
    : QObject(owner), owner_(owner), folder_(std::move(workingFolder)) {}

ToolSaveDialog::~ToolSaveDialog() { abandon(); }

QString ToolSaveDialog::choose(SaveKind kind, const QString& title) {
    return WithDefaultExtension(chooser_(owner_, kind, title, folder_), kind);
}

std::optional<std::string> ToolSaveDialog::chooseSavePath(SaveKind kind, const std::string& title) {
    if (abandoned_.stop_requested()) return std::nullopt;
    const QString qtitle = QString::fromStdString(title);
    QString chosen;
    if (QThread::currentThread() == thread()) {
        chosen = choose(kind, qtitle);
    } else {
        auto answer = std::make_shared<PromptAnswer<QString>>();
        OnThreadOf(this, [this, answer, kind, qtitle] {
            // abandon may run before the posted call does; it then answers "" without opening a
            // dialog.
            answer->give(abandoned_.stop_requested() ? QString() : choose(kind, qtitle));
        });
        // A stop leaves the wait empty, which is read as "" and so as cancelled.
        chosen = answer->wait(abandoned_.get_token()).value_or(QString());
    }
    if (chosen.isEmpty()) return std::nullopt;
    // A relative name is resolved against the process's current directory.
    return QFileInfo(chosen).absoluteFilePath().toStdString();
}

}  // namespace nalor::gui
