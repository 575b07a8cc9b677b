/*
 * Lays out the port box, the four pages and OK, and keeps the bench's selected port in step with
 * the port box. scan lists the ports whose presence flag is set, and takeSelection turns the
 * current entry back into a port index with PortOfEntry. The bench's busyChanged disables the port
 * choice, Scan and the buttons. done and closeEvent refuse to close while busy, and done shuts the
 * bench down before the dialog ends.
 */
#include "gui/SsdInfoDialog.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/AnalysisPage.h"
#include "gui/BasicInfoPage.h"
#include "gui/FlashDataPage.h"
#include "station/Station.h"

namespace nalor::gui {
namespace {

constexpr int kNumberStart = 6;  // after " Port "

}  // namespace

int PortOfEntry(const QString& entry) {
    int value = 0;
    int digits = 0;
    // At most nine digits are read, which keeps value within int. Reading stops at the first
    // non-digit, so " Port 12a" gives 11.
    for (qsizetype i = kNumberStart; i < entry.size() && entry[i].isDigit() && digits < 9; ++i, ++digits)
        value = value * 10 + entry[i].digitValue();
    // Entries number ports from 1 and the bench from 0, so " Port 1" gives 0.
    return digits == 0 ? -1 : value - 1;
}

SsdInfoDialog::SsdInfoDialog(Station& station, QWidget* parent)
    : QDialog(parent), station_(station), bench_(new SsdInfoBench(station, this)) {
    setObjectName(QStringLiteral("ssdInfoDialog"));
    setWindowTitle(QStringLiteral("SSD Info"));
    setModal(true);

    auto* device = new QGroupBox(QStringLiteral("Device"), this);
    auto* deviceRow = new QHBoxLayout(device);
    ports_ = new QComboBox(device);
    ports_->setObjectName(QStringLiteral("portBox"));
    ports_->setMinimumContentsLength(9);
    scan_ = new QPushButton(QStringLiteral("Scan"), device);
    QFont bold = scan_->font();
    bold.setPixelSize(12);
    bold.setBold(true);
    scan_->setFont(bold);
    deviceRow->addWidget(new QLabel(QStringLiteral("Port No."), device));
    deviceRow->addWidget(ports_);
    deviceRow->addWidget(scan_);
    deviceRow->addStretch(1);

    tabs_ = new QTabWidget(this);
    basic_ = new BasicInfoPage(*bench_, tabs_);
    erase_ = new AnalysisPage(kEraseCountAnalysis, *bench_, tabs_);
    badBlock_ = new AnalysisPage(kBadBlockAnalysis, *bench_, tabs_);
    flash_ = new FlashDataPage(*bench_, tabs_);
    tabs_->addTab(basic_, QStringLiteral("Basic Info"));
    tabs_->addTab(erase_, QStringLiteral("Erase Count"));
    tabs_->addTab(badBlock_, QStringLiteral("Bad Block Info"));
    tabs_->addTab(flash_, QStringLiteral("Flash Data"));
    tabs_->setCurrentIndex(0);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Cancel)->setVisible(false);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addWidget(device);
    column->addWidget(tabs_, 1);
    column->addWidget(buttons_);
    resize(1060, 700);

    connect(scan_, &QPushButton::clicked, this, &SsdInfoDialog::scan);
    connect(ports_, &QComboBox::currentIndexChanged, this, &SsdInfoDialog::takeSelection);
    connect(bench_, &SsdInfoBench::busyChanged, this, &SsdInfoDialog::setRunning);
    // The list is filled once when the dialog opens; afterwards only Scan refills it.
    scan();
}

SsdInfoDialog::~SsdInfoDialog() { bench_->shutdown(); }

void SsdInfoDialog::scan() {
    QStringList entries;
    for (int port = 0; port < kPortCount; ++port) {
        // Any nonzero presence value counts as a drive.
        if (station_.core().presence[size_t(port)].present.load() != 0)
            entries.push_back(QStringLiteral(" Port %1").arg(port + 1));
    }
    // Sorting is by text, so " Port 10" comes before " Port 2".
    std::sort(entries.begin(), entries.end());
    // The blocker keeps clear and addItems from firing currentIndexChanged; takeSelection is then
    // called once by hand.
    const QSignalBlocker quiet(ports_);
    ports_->clear();
    ports_->addItems(entries);
    ports_->setCurrentIndex(entries.isEmpty() ? -1 : 0);
    takeSelection();
}

void SsdInfoDialog::takeSelection() {
    // With no entry, the bench keeps its previous selected port.
    if (ports_->currentIndex() < 0) return;
    const int port = PortOfEntry(ports_->currentText());
    if (port >= 0) bench_->drives().setSelectedPort(port);
}

int SsdInfoDialog::selectedPort() const { return bench_->drives().selectedPort(); }

void SsdInfoDialog::setRunning(bool running) {
    ports_->setEnabled(!running);
    scan_->setEnabled(!running);
    buttons_->setEnabled(!running);
}

void SsdInfoDialog::done(int result) {
    // Escape, OK and the window's close button wait for the running action.
    if (bench_->busy()) return;
    // Closes whatever the pages left open before the dialog ends. The destructor calls shutdown as
    // well.
    bench_->shutdown();
    QDialog::done(result);
}

void SsdInfoDialog::closeEvent(QCloseEvent* event) {
    if (bench_->busy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace nalor::gui
