/*
 * Base for the SSD Info pages. Each page owns a message list and a line sink over it, and
 * registers controls that follow the shared bench's busyChanged signal.
 */
#include "gui/SsdInfoPage.h"

namespace nalor::gui {

SsdInfoPage::SsdInfoPage(SsdInfoBench& bench, int listPixelHeight, QWidget* parent)
    : QWidget(parent), bench_(bench), list_(new ToolMessageList(listPixelHeight, this)), lines_(new ToolLineSink(list_)) {
    connect(&bench_, &SsdInfoBench::busyChanged, this, &SsdInfoPage::setRunning);
}

QPushButton* SsdInfoPage::actionButton(const QString& text, int pixelHeight) {
    auto* button = new QPushButton(text, this);
    QFont bold = button->font();
    bold.setPixelSize(pixelHeight);
    bold.setBold(true);
    button->setFont(bold);
    holdWhileRunning(button);
    return button;
}

bool SsdInfoPage::startAction(SsdInfoBench::Work work, std::function<void()> done) {
    // A page without a progress view of its own passes noProgress_.
    return bench_.run(*lines_, *progress_, std::move(work), std::move(done));
}

void SsdInfoPage::setRunning(bool running) {
    // All pages share one bench, so each held control is disabled while any page's action runs.
    for (QWidget* w : held_) w->setEnabled(!running);
}

}  // namespace nalor::gui
