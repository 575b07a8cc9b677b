#pragma once
// A multi-line read-only text box with its own text and background colours and no context
// menu: a port box's status text.
#include <QColor>
#include <QPlainTextEdit>

namespace nalor::gui {

class ReadOnlyEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ReadOnlyEdit(QWidget* parent = nullptr);

    void setTextColour(QColor colour);
    void setBackgroundColour(QColor colour);
    QColor textColour() const { return text_; }
    QColor backgroundColour() const { return background_; }
    // Replaces the text only when it differs.
    void setTextIfChanged(const QString& text);

private:
    void applyColours();

    QColor text_ = Qt::black;
    QColor background_;
};

}  // namespace nalor::gui
