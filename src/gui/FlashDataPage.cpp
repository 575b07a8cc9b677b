/*
 * Builds the flash-page tool page and drives a FlashPageSession from it. Read, Write, Erase and BE
 * Info copy the fields into a FlashPageAddress and run the matching session method through
 * startAction, with showSession(true) as the second callback. showSession copies the session's
 * page data and reference into the page's own fixed-size buffers, which the PageDump points at,
 * and can resize the trackbar. Pattern fills, byte edits and Clear act on the session without
 * startAction and redraw at once. Moving the trackbar sets the page field and starts a read.
 */
#include "gui/FlashDataPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "tools/BasicInfoTools.h"

namespace nalor::gui {
namespace {

// One address field: its label, its starting text and the most digits it accepts.
struct FieldLayout {
    const char* label;
    const char* start;
    int digits;
};
// The order must match the Field enum, since fields_ is filled in this order and read back by enum
// value in address().
constexpr FieldLayout kFields[] = {{"BE", "0", 1},    {"CE", "0", 2},    {"CH", "0", 1},  {"Block", "0", 5},
                                 {"Page", "0", 3},  {"Range", "1", 3}, {"Loop", "1", 5}};
// The order must match the Button enum, which the connect calls below index by.
constexpr const char* kButtonTexts[] = {"Read", "Write", "Erase", "Clear", "Save", "BE Info"};
constexpr const char* kPatterns[] = {"00 01 02 03 ...", "03 02 01 00 ...", "00 00 00",
                                     "FF FF FF",        "55 AA",           "5A A5"};
// Parallel to kPatterns: choosing combo entry i fills the page with kPatternKinds[i].
constexpr PagePattern kPatternKinds[] = {PagePattern::Ascending, PagePattern::Descending, PagePattern::Zeros,
                                         PagePattern::Ones,      PagePattern::FiftyFiveAa, PagePattern::FiveAA5};
constexpr const char* kBchTexts[] = {"16", "24", "28", "40", "43", "65", "70"};
constexpr int kStartBch = 1;  // "24"
// The trackbar offers pages 0 to 127 until a session reports its pages per block.
constexpr int kStartPages = 128;
constexpr int kButtonPixels = 12;
constexpr int kListPixels = 13;

// QString::toInt gives 0 for empty or unparsable text, so an empty field reads as 0.
int FieldValue(const QLineEdit* field) { return field->text().toInt(); }

}  // namespace

// data_ and reference_ get their full size here and are never resized in this file, so the raw
// pointers handed to the dump stay valid.
FlashDataPage::FlashDataPage(SsdInfoBench& bench, QWidget* parent)
    : SsdInfoPage(bench, kListPixels, parent),
      session_(std::make_unique<FlashPageSession>()),
      data_(kPageBufferSize),
      reference_(kPageBufferSize) {
    setObjectName(QStringLiteral("flashDataPage"));
    auto* left = new QVBoxLayout;
    left->addWidget(buildAddressGroup());

    auto* buttonGrid = new QGridLayout;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = actionButton(QString::fromLatin1(kButtonTexts[i]), kButtonPixels);
        buttons_[i]->setMinimumHeight(30);
        // Three buttons per row: index 4, Save, lands on row 1, column 1.
        buttonGrid->addWidget(buttons_[i], int(i / 3), int(i % 3));
    }
    connect(buttons_[ReadButton], &QPushButton::clicked, this, &FlashDataPage::read);
    connect(buttons_[WriteButton], &QPushButton::clicked, this, &FlashDataPage::write);
    connect(buttons_[EraseButton], &QPushButton::clicked, this, &FlashDataPage::erase);
    connect(buttons_[ClearButton], &QPushButton::clicked, this, &FlashDataPage::clear);
    connect(buttons_[SaveButton], &QPushButton::clicked, this, &FlashDataPage::save);
    connect(buttons_[BeInfoButton], &QPushButton::clicked, this, &FlashDataPage::beInfo);
    left->addLayout(buttonGrid);
    left->addStretch(1);

    dump_ = MakePageDump(this);
    dump_->setMinimumWidth(520);
    connect(dump_, &PageDump::valueEdited, this, &FlashDataPage::editByte);
    holdWhileRunning(dump_);

    // The result lines are long: the list takes the page's whole width under the dump.
    auto* row = new QHBoxLayout;
    row->addLayout(left, 0);
    row->addWidget(dump_, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row, 1);
    list_->setMinimumHeight(110);
    list_->setMaximumHeight(150);
    column->addWidget(list_);
    showSession(false);
}

FlashDataPage::~FlashDataPage() = default;

QWidget* FlashDataPage::buildAddressGroup() {
    auto* group = new QWidget(this);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(0, 0, 0, 0);
    QFont labelFont(QStringLiteral("Courier New"));
    labelFont.setStyleHint(QFont::TypeWriter);
    labelFont.setPixelSize(12);
    labelFont.setBold(true);
    for (size_t i = 0; i < fields_.size(); ++i) {
        auto* label = new QLabel(QString::fromLatin1(kFields[i].label), group);
        label->setFont(labelFont);
        auto* edit = new QLineEdit(QString::fromLatin1(kFields[i].start), group);
        edit->setMaxLength(kFields[i].digits);
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kFields[i].digits)), edit));
        // Every field gets room for five zeros plus 16 pixels, whatever its digit limit, so the
        // boxes are all the same width.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 5 + 16);
        fields_[i] = edit;
        holdWhileRunning(edit);
        // BE, CE, CH on the first row, Block, Page on the second, Range, Loop on the third.
        const int r = i < 3 ? 0 : i < 5 ? 1 : 2;
        // For example, Loop (i = 6) goes to row 2, column (6 - 5) * 2 = 2 for its label and column
        // 3 for its box. The randomizer then takes columns 4 and 5 of that row.
        const int c = int(i < 3 ? i : i < 5 ? i - 3 : i - 5) * 2;
        grid->addWidget(label, r, c, Qt::AlignRight);
        grid->addWidget(edit, r, c + 1, Qt::AlignLeft);
    }
    randomizer_ = new QCheckBox(QStringLiteral("Randomizer"), group);
    holdWhileRunning(randomizer_);
    grid->addWidget(randomizer_, 2, 4, 1, 2);

    pattern_ = new QComboBox(group);
    for (const char* text : kPatterns) pattern_->addItem(QString::fromLatin1(text));
    pattern_->setPlaceholderText(QStringLiteral("Pattern"));
    // No entry is current, so the placeholder shows. activated fires on every user pick, even of
    // the same entry, so a pattern can be filled again.
    pattern_->setCurrentIndex(-1);
    holdWhileRunning(pattern_);
    connect(pattern_, &QComboBox::activated, this, &FlashDataPage::fillPattern);
    bch_ = new QComboBox(group);
    for (const char* text : kBchTexts) bch_->addItem(QString::fromLatin1(text));
    bch_->setCurrentIndex(kStartBch);
    holdWhileRunning(bch_);
    auto* patternLabel = new QLabel(QStringLiteral("Pattern"), group);
    auto* bchLabel = new QLabel(QStringLiteral("BCH"), group);
    patternLabel->setFont(labelFont);
    bchLabel->setFont(labelFont);
    grid->addWidget(patternLabel, 3, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(pattern_, 3, 2, 1, 4);
    grid->addWidget(bchLabel, 4, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(bch_, 4, 2, 1, 2);

    // The mode takes part in no operation; it is shown as the bench knows it.
    auto* mode = new QGroupBox(QStringLiteral("Mode"), group);
    auto* modeRow = new QHBoxLayout(mode);
    auto* flash = new QRadioButton(QStringLiteral("Flash"), mode);
    flash->setChecked(true);
    modeRow->addWidget(flash);
    modeRow->addWidget(new QRadioButton(QStringLiteral("Working"), mode));
    grid->addWidget(mode, 5, 0, 1, 6);

    trackbar_ = new QSlider(Qt::Horizontal, group);
    trackbar_->setRange(0, kStartPages - 1);
    // Without tracking, a drag emits valueChanged only on release, so it starts one read rather
    // than one per page passed.
    trackbar_->setTracking(false);
    trackbar_->setTickPosition(QSlider::TicksBelow);
    trackbar_->setTickInterval(16);
    trackbar_->setPageStep(8);
    holdWhileRunning(trackbar_);
    trackValue_ = new QLabel(QStringLiteral("0"), group);
    trackValue_->setMinimumWidth(trackValue_->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
    trackValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(trackbar_, &QSlider::valueChanged, this, &FlashDataPage::trackbarMoved);
    grid->addWidget(trackbar_, 6, 0, 1, 5);
    grid->addWidget(trackValue_, 6, 5);
    return group;
}

FlashPageAddress FlashDataPage::address() const {
    FlashPageAddress a;
    a.be = FieldValue(fields_[BeField]);
    a.ce = FieldValue(fields_[CeField]);
    a.ch = FieldValue(fields_[ChField]);
    a.block = FieldValue(fields_[BlockField]);
    a.page = FieldValue(fields_[PageField]);
    a.range = FieldValue(fields_[RangeField]);
    a.loop = FieldValue(fields_[LoopField]);
    // currentIndex is -1 when nothing is selected; the max maps that to index 0.
    a.bchIndex = std::max(0, bch_->currentIndex());
    a.randomizer = randomizer_->isChecked();
    return a;
}

void FlashDataPage::runOperation(bool (FlashPageSession::*operation)(ToolEnvironment&, const FlashPageAddress&)) {
    // The address is taken from the widgets now. The action lambda captures only the session
    // pointer, the member-function pointer and this copy, never the widgets.
    const FlashPageAddress a = address();
    FlashPageSession* session = session_.get();
    startAction([session, operation, a](ToolEnvironment& env) { (session->*operation)(env, a); },
                [this] { showSession(true); });
}

void FlashDataPage::read() { runOperation(&FlashPageSession::read); }
void FlashDataPage::write() { runOperation(&FlashPageSession::write); }
void FlashDataPage::erase() { runOperation(&FlashPageSession::erase); }
void FlashDataPage::beInfo() { runOperation(&FlashPageSession::beInfo); }

void FlashDataPage::clear() {
    // Skipped while the bench is busy. Clear goes through runHere instead of startAction, and
    // redraws without touching the trackbar range.
    if (bench_.busy()) return;
    bench_.runHere(*lines_, noProgress_, [this](ToolEnvironment& env) { session_->clear(env); });
    showSession(false);
}

void FlashDataPage::save() {
    const std::vector<std::string> lines = list_->lines();
    startAction([lines](ToolEnvironment& env) { SaveMessageLines(env, lines, "Save Erase Count Info"); });
}

void FlashDataPage::fillPattern(int entry) {
    // entry can be -1 or past the table; both are ignored, as is any pick while busy.
    if (bench_.busy() || entry < 0 || entry >= int(std::size(kPatternKinds))) return;
    session_->fillPattern(kPatternKinds[entry]);
    showSession(false);
}

void FlashDataPage::editByte(qsizetype index, unsigned value) {
    // Only bytes the dump shows can be edited, and shownSize_ may be below the buffer's size.
    if (bench_.busy() || index < 0 || size_t(index) >= shownSize_) return;
    session_->editByte(size_t(index), uint8_t(value));
    showSession(false);
}

void FlashDataPage::trackbarMoved(int value) {
    // showSession sets this flag around setRange, which can clamp the value and emit valueChanged;
    // without the flag, a range change would start a read.
    if (settingTrackbar_) return;
    trackValue_->setText(QString::number(value));
    fields_[PageField]->setText(QString::number(value));
    // Range and loop are reset to 1, so the read fetches exactly the chosen page.
    fields_[RangeField]->setText(QStringLiteral("1"));
    fields_[LoopField]->setText(QStringLiteral("1"));
    read();
}

void FlashDataPage::showSession(bool newRange) {
    const std::vector<uint8_t>& pageData = session_->pageData();
    const std::vector<uint8_t>& ref = session_->pageRef();
    // Copies at most the buffer's size; a shorter session buffer leaves the tail holding earlier
    // data.
    std::copy_n(pageData.begin(), std::min(pageData.size(), data_.size()), data_.begin());
    std::copy_n(ref.begin(), std::min(ref.size(), reference_.size()), reference_.begin());
    const size_t shown = std::min(session_->shownBytes(), data_.size());
    // The dump is given the pointers again only when the shown size changes; otherwise it already
    // points at these buffers and just redraws.
    if (shown != shownSize_) {
        shownSize_ = shown;
        dump_->setData(data_.data(), reference_.data(), shownSize_);
    } else {
        RedrawPageDump(dump_);
    }
    // Only a session that reports pages per block resizes the trackbar: 256 pages gives a range of
    // 0 to 255.
    if (newRange && session_->pagesPerBlock() > 0) {
        settingTrackbar_ = true;
        trackbar_->setRange(0, session_->pagesPerBlock() - 1);
        settingTrackbar_ = false;
        // Shows the value after any clamping by setRange, because that change was not passed on to
        // trackbarMoved.
        trackValue_->setText(QString::number(trackbar_->value()));
    }
}

}  // namespace nalor::gui
