#pragma once
// The "Flash Data" page: single flash pages read, written and erased at the address in its
// fields, with the randomizer and BCH choices, a test pattern box, the page trackbar and the
// page buffer in a hex dump, where an edited byte differs from its reference until the next read.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <memory>
#include <vector>

#include "gui/SsdInfoDump.h"
#include "gui/SsdInfoPage.h"
#include "tools/FlashPageSession.h"

namespace nalor::gui {

class FlashDataPage final : public SsdInfoPage {
    Q_OBJECT
public:
    enum Field { BeField, CeField, ChField, BlockField, PageField, RangeField, LoopField, kFieldCount };
    enum Button { ReadButton, WriteButton, EraseButton, ClearButton, SaveButton, BeInfoButton, kButtonCount };

    FlashDataPage(SsdInfoBench& bench, QWidget* parent);
    ~FlashDataPage() override;

    void read();
    void write();
    void erase();
    void beInfo();
    void clear();
    void save();
    // The pattern box's entry 0 to 5.
    void fillPattern(int entry);
    // An edit in the dump: the byte's old value becomes its reference, then it takes value.
    void editByte(qsizetype index, unsigned value);

    // The operation parameters as the fields give them now.
    FlashPageAddress address() const;

    QLineEdit* field(Field f) const { return fields_[size_t(f)]; }
    QPushButton* button(Button b) const { return buttons_[size_t(b)]; }
    QCheckBox* randomizerBox() const { return randomizer_; }
    QComboBox* patternBox() const { return pattern_; }
    QComboBox* bchBox() const { return bch_; }
    QSlider* trackbar() const { return trackbar_; }
    QLabel* trackbarValue() const { return trackValue_; }
    PageDump* dump() const { return dump_; }
    // The bytes the dump shows and their reference.
    const std::vector<uint8_t>& shownData() const { return data_; }
    const std::vector<uint8_t>& shownReference() const { return reference_; }
    size_t shownSize() const { return shownSize_; }

private:
    QWidget* buildAddressGroup();
    void runOperation(bool (FlashPageSession::*operation)(ToolEnvironment&, const FlashPageAddress&));
    void trackbarMoved(int value);
    // Takes the session's buffers into the dump's, and the trackbar's range.
    void showSession(bool newRange);

    std::unique_ptr<FlashPageSession> session_;
    std::array<QLineEdit*, kFieldCount> fields_{};
    std::array<QPushButton*, kButtonCount> buttons_{};
    QCheckBox* randomizer_ = nullptr;
    QComboBox* pattern_ = nullptr;
    QComboBox* bch_ = nullptr;
    QSlider* trackbar_ = nullptr;
    QLabel* trackValue_ = nullptr;
    PageDump* dump_ = nullptr;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> reference_;
    size_t shownSize_ = 0;
    bool settingTrackbar_ = false;
};

}  // namespace nalor::gui
