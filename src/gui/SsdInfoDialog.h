#pragma once
// The modal "SSD Info" dialog of the engineering tools: the port choice (" Port %d", sorted as
// text, Scan) and the four pages "Basic Info", "Erase Count", "Bad Block Info" and "Flash Data",
// which keep their content while the tabs change. A page action runs on a worker; meanwhile the
// buttons are disabled and the dialog cannot be closed. No drive stays open when it closes.
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>

#include "gui/SsdInfoBench.h"

namespace nalor {
class Station;
}

namespace nalor::gui {

class BasicInfoPage;
class AnalysisPage;
class FlashDataPage;

// The port number an entry names ("Port 10" -> 9), read from its seventh character; -1 when
// no number starts there.
int PortOfEntry(const QString& entry);

class SsdInfoDialog final : public QDialog {
    Q_OBJECT
public:
    explicit SsdInfoDialog(Station& station, QWidget* parent = nullptr);
    ~SsdInfoDialog() override;

    // Refills the port list from the ports that hold a drive and selects the first entry.
    void scan();
    int selectedPort() const;
    bool busy() const { return bench_->busy(); }

    QComboBox* portBox() const { return ports_; }
    QPushButton* scanButton() const { return scan_; }
    QTabWidget* tabs() const { return tabs_; }
    BasicInfoPage* basicInfoPage() const { return basic_; }
    AnalysisPage* eraseCountPage() const { return erase_; }
    AnalysisPage* badBlockInfoPage() const { return badBlock_; }
    FlashDataPage* flashDataPage() const { return flash_; }
    SsdInfoBench& bench() { return *bench_; }

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void takeSelection();
    void setRunning(bool running);

    Station& station_;
    SsdInfoBench* bench_;
    QComboBox* ports_;
    QPushButton* scan_;
    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    BasicInfoPage* basic_;
    AnalysisPage* erase_;
    AnalysisPage* badBlock_;
    FlashDataPage* flash_;
};

}  // namespace nalor::gui
