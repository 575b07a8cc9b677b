#pragma once
// A progress bar that prints a text over the bar: the custom text when one is set, else the
// percentage. The text changes colour where the bar passes under it. It repaints only when the
// bar moves by at least a pixel, or when the text or its visibility changes.
#include <QColor>
#include <QString>
#include <QWidget>

namespace nalor::gui {

class TextProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit TextProgressBar(QWidget* parent = nullptr);

    // Returns the previous position.
    int setPosition(int position);
    int position() const { return position_; }
    // No repaint; the next setPosition shows the new scale.
    void setRange(int minimum, int maximum);
    void setShowText(bool show);
    bool showText() const { return showText_; }
    // The custom text; empty brings the percentage back.
    void setText(const QString& text);
    QString text() const { return text_; }
    // What the bar prints now: "" with the text off, else the custom text or "%d%".
    QString shownText() const;

    void setBarColour(QColor colour) { barColour_ = colour; }
    void setBackgroundColour(QColor colour) { backgroundColour_ = colour; }
    void setTextColourOverBar(QColor colour) { textOverBar_ = colour; }
    void setTextColourOverBackground(QColor colour) { textOverBackground_ = colour; }

    // Repaints asked for since the bar was made.
    int repaintRequests() const { return repaintRequests_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double fraction() const;
    int barLength() const;
    void requestRepaint();

    int position_ = 0;
    int minimum_ = 0;
    int maximum_ = 100;
    bool showText_ = true;
    QString text_;
    QColor barColour_;
    QColor backgroundColour_;
    QColor textOverBar_;
    QColor textOverBackground_;
    int lastBarLength_ = -1;
    int repaintRequests_ = 0;
};

}  // namespace nalor::gui
