#pragma once
// The tools' save dialog: asked from a worker, shown on the window's thread with the text or
// binary filter, the overwrite prompt and the working folder as its start; a name without an
// extension gets ".txt" or ".bin".
#include <QObject>
#include <QString>
#include <functional>
#include <stop_token>

#include "tools/ToolContext.h"

namespace nalor::gui {

// The file chooser: the chosen path, or "" when cancelled. Replaceable for tests.
using ToolFileChooser = std::function<QString(QWidget* owner, SaveKind kind, const QString& title, const QString& folder)>;

// A save dialog with the filters "Text Files (*.txt)" or "Binary Files (*.bin)" and "All Files (*.*)".
QString ChooseToolSaveFile(QWidget* owner, SaveKind kind, const QString& title, const QString& folder);
// path with ".txt" or ".bin" when it has no extension.
QString WithDefaultExtension(const QString& path, SaveKind kind);

class ToolSaveDialog final : public QObject, public ToolSaveChooser {
    Q_OBJECT
public:
    ToolSaveDialog(QWidget* owner, QString workingFolder);
    ~ToolSaveDialog() override;

    void setChooser(ToolFileChooser chooser) { chooser_ = std::move(chooser); }
    std::optional<std::string> chooseSavePath(SaveKind kind, const std::string& title) override;
    // A question not yet answered ends as cancelled, and so does every later one.
    void abandon() { abandoned_.request_stop(); }

private:
    QString choose(SaveKind kind, const QString& title);

    QWidget* owner_;
    QString folder_;
    ToolFileChooser chooser_ = ChooseToolSaveFile;
    std::stop_source abandoned_;
};

}  // namespace nalor::gui
