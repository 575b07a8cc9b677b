/*
 * Builds the "Setting" dialog that edits one configuration through a ConfigEditor. Radio buttons,
 * check boxes, file buttons and pattern moves call the editor at once. Free-text fields are copied
 * into the editor only by takeTexts, just before a save. After each change the show functions
 * redraw the path boxes, the pattern list and the enabled state from the editor. Every file choice
 * goes through picker_, which wraps ShowFileDialog with this dialog as parent. The SaveResult
 * decides whether the dialog closes or moves focus to the field the editor refused.
 */
#include "gui/ConfigDialog.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace nalor::gui {
namespace {

// Position in each array is the button's index; erase ids run 0..2 and ODBT ids run 1..3, matching
// the editor's values.
constexpr const char* kEraseTexts[] = {"Erase User Block", "Erase All (include ODBT)", "No Erase (for Debug)"};
constexpr const char* kOdbtTexts[] = {"Load ODBT Files", "Check defect block with mark", "Read/Write Testing"};
constexpr const char* kOdbtTips[] = {"Build ODBT from files created before, the fastest way",
                                     "Build ODBT by checking defect mark in Flash",
                                     "Build ODBT by Write/Read/Compare each block, page 0, the slowest way"};

// Both helpers convert through the local 8-bit encoding so paths and fields round-trip with
// std::string; the size is passed explicitly rather than relying on a terminator.
QString Text(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }
std::string Std(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Read-only, so a path changes only through its file button or Clear.
QLineEdit* PathBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setReadOnly(true);
    box->setMinimumWidth(260);
    return box;
}

QPushButton* Button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);  // Enter in a field must not press a file button or save
    return button;
}

// The tooltip keeps the full path, and moving the cursor to 0 shows the start of a long path
// instead of its end.
void ShowPath(QLineEdit* box, const std::string& path) {
    box->setText(Text(path));
    box->setToolTip(box->text());
    box->setCursorPosition(0);
}

}  // namespace

// The filters are joined with ";;", the separator QFileDialog expects. A cancelled dialog returns
// an empty QString, so the caller gets an empty string.
std::string ConfigDialog::ShowFileDialog(QWidget* parent, const FileRequest& request) {
    QStringList filters;
    for (const std::string& f : request.filters) filters << Text(f);
    const QString filter = filters.join(QStringLiteral(";;"));
    const QString start = Text(request.startFolder);
    QString chosen;
    if (request.save) {
        chosen = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), start, filter);
    } else {
        // The open dialog is read-only, so no files can be created or renamed from it.
        chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), start, filter, nullptr,
                                              QFileDialog::ReadOnly);
    }
    return Std(chosen);
}

ConfigDialog::ConfigDialog(ConfigEditor& editor, UiPort& ui, TraceSink& trace, QWidget* parent)
    : QDialog(parent), editor_(editor), ui_(ui), trace_(trace) {
    setObjectName(QStringLiteral("configDialog"));
    setWindowTitle(QStringLiteral("Setting"));
    // Captures this so every dialog opened for the editor is parented to this window.
    picker_ = [this](const FileRequest& r) { return ShowFileDialog(this, r); };

    auto* top = new QVBoxLayout(this);
    // Which file Save and Exit writes: the engineer must know what is being edited.
    const std::string& file = editor_.context().selectedConfigPath;
    auto* editing = new QLabel(file.empty() ? QStringLiteral("No configuration file selected: use Save As")
                                            : QStringLiteral("Config File: ") + Text(file),
                               this);
    editing->setObjectName(QStringLiteral("editedFile"));
    editing->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = editing->font();
    bold.setBold(true);
    editing->setFont(bold);
    top->addWidget(editing);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(buildFiles());
    left->addWidget(buildChoices());
    left->addWidget(buildAta());
    left->addStretch(1);
    columns->addLayout(left, 1);
    columns->addWidget(buildSelfTest(), 1);
    top->addLayout(columns, 1);
    top->addWidget(buildButtons());

    // These run after all the build functions, because they fill widgets that those functions
    // create.
    showFiles();
    showPatterns();
    showEnablement();
}

// The box and button come back through reference parameters; clear is optional, and passing
// nullptr leaves the row without a Clear button.
QWidget* ConfigDialog::fileRow(const QString& label, QLineEdit*& box, QPushButton*& button, QPushButton** clear) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    button = Button(label, row);
    button->setMinimumWidth(130);
    box = PathBox(row);
    layout->addWidget(button);
    layout->addWidget(box, 1);
    if (clear != nullptr) {
        *clear = Button(QStringLiteral("Clear"), row);
        layout->addWidget(*clear);
    }
    return row;
}

QWidget* ConfigDialog::buildFiles() {
    auto* group = new QGroupBox(QStringLiteral("Files"), this);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(fileRow(QStringLiteral("LLF bin file"), llfPath_, llfButton_, nullptr));
    layout->addWidget(fileRow(QStringLiteral("Flash Ini file"), flashIni_, flashButton_, &flashClear_));
    dramRow_ = fileRow(QStringLiteral("Dram Ini file"), dramIni_, dramButton_, &dramClear_);
    layout->addWidget(dramRow_);
    // Whether the DRAM row is visible is decided once, at construction.
    dramRow_->setVisible(editor_.dramRowVisible());

    connect(llfButton_, &QPushButton::clicked, this, [this] {
        // The boxes are redrawn only when the editor reports that a file was chosen; a cancelled
        // choice changes nothing.
        if (editor_.chooseLlfFile(picker_)) showFiles();
    });
    connect(flashButton_, &QPushButton::clicked, this, [this] {
        if (editor_.chooseFlashIni(picker_)) showFiles();
    });
    connect(dramButton_, &QPushButton::clicked, this, [this] {
        if (editor_.chooseDramIni(picker_)) showFiles();
    });
    connect(flashClear_, &QPushButton::clicked, this, [this] {
        editor_.clearFlashIni();
        showFiles();
    });
    connect(dramClear_, &QPushButton::clicked, this, [this] {
        editor_.clearDramIni();
        showFiles();
    });
    return group;
}

QWidget* ConfigDialog::buildChoices() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);

    auto* erase = new QGroupBox(QStringLiteral("Erase Type"), box);
    auto* eraseLayout = new QVBoxLayout(erase);
    auto* eraseGroup = new QButtonGroup(erase);
    for (size_t i = 0; i < erase_.size(); ++i) {
        erase_[i] = new QRadioButton(QString::fromLatin1(kEraseTexts[i]), erase);
        eraseGroup->addButton(erase_[i], int(i));
        eraseLayout->addWidget(erase_[i]);
    }
    // eraseType() is used directly as an index (0..2). The button is checked before the connection
    // is made, so setting the initial state does not call setEraseType.
    erase_[size_t(editor_.eraseType())]->setChecked(true);
    // idToggled also fires for the button being unchecked; only on == true is forwarded, so each
    // switch reaches the editor once.
    connect(eraseGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) editor_.setEraseType(ui_, id);
    });

    auto* odbt = new QGroupBox(QStringLiteral("Build ODBT Method"), box);
    auto* odbtLayout = new QVBoxLayout(odbt);
    auto* odbtGroup = new QButtonGroup(odbt);
    for (size_t i = 0; i < odbt_.size(); ++i) {
        odbt_[i] = new QRadioButton(QString::fromLatin1(kOdbtTexts[i]), odbt);
        odbt_[i]->setToolTip(QString::fromLatin1(kOdbtTips[i]));
        // ODBT ids are 1-based, so buildOdbt() 2 checks odbt_[1], "Check defect block with mark".
        odbtGroup->addButton(odbt_[i], int(i) + 1);
        odbtLayout->addWidget(odbt_[i]);
    }
    // Disabling stops the user picking the first method, but the line below can still check it
    // when the editor holds 1.
    odbt_[0]->setEnabled(false);
    odbt_[size_t(editor_.buildOdbt() - 1)]->setChecked(true);
    connect(odbtGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on) editor_.setBuildOdbt(id);
    });

    row->addWidget(erase, 1);
    row->addWidget(odbt, 1);
    return box;
}

QWidget* ConfigDialog::buildAta() {
    auto* group = new QGroupBox(QStringLiteral("ATA"), this);
    auto* form = new QFormLayout(group);
    model_ = new QLineEdit(Text(editor_.model), group);
    // The maximum length is the field size minus one, leaving room for the terminator in the
    // editor's fixed fields.
    model_->setMaxLength(int(kModelSize - 1));
    firmVer_ = new QLineEdit(Text(editor_.firmVer), group);
    firmVer_->setMaxLength(int(kFirmVerSize - 1));
    serial_ = new QLineEdit(Text(editor_.serial), group);
    serial_->setMaxLength(int(kSerialSize - 1));
    form->addRow(QStringLiteral("Model"), model_);
    form->addRow(QStringLiteral("Firmware Ver"), firmVer_);
    form->addRow(QStringLiteral("serial number"), serial_);

    askSerial_ = new QCheckBox(QStringLiteral("Ask Serial No. each time (with Bar code reader)"), group);
    askSerial_->setChecked(editor_.askSerial());
    incSerial_ = new QCheckBox(QStringLiteral("Auto Increase Serial No."), group);
    incSerial_->setChecked(editor_.incSerial());
    auto* base = new QWidget(group);
    auto* baseRow = new QHBoxLayout(base);
    baseRow->setContentsMargins(0, 0, 0, 0);
    decimal_ = new QRadioButton(QStringLiteral("Decimal"), base);
    hex_ = new QRadioButton(QStringLiteral("Hexadecimal"), base);
    (editor_.hexSerial() ? hex_ : decimal_)->setChecked(true);
    baseRow->addWidget(decimal_);
    baseRow->addWidget(hex_);
    baseRow->addStretch(1);
    form->addRow(askSerial_);
    form->addRow(incSerial_);
    form->addRow(base);

    connect(askSerial_, &QCheckBox::toggled, this, [this](bool on) {
        editor_.setAskSerial(on);
        // Asking for the serial each time changes serialFieldsEnabled, so the enabled states are
        // redrawn.
        showEnablement();
    });
    connect(incSerial_, &QCheckBox::toggled, this, [this](bool on) { editor_.setIncSerial(on); });
    connect(hex_, &QRadioButton::toggled, this, [this](bool on) { editor_.setHexSerial(on); });
    return group;
}

QLineEdit* ConfigDialog::numberField(const QString& tip) {
    auto* field = new QLineEdit(this);
    field->setMaximumWidth(90);
    if (!tip.isEmpty()) field->setToolTip(tip);
    return field;
}

QWidget* ConfigDialog::buildSelfTest() {
    auto* group = new QGroupBox(QStringLiteral("Self Test"), this);
    auto* layout = new QVBoxLayout(group);
    selfTest_ = new QCheckBox(QStringLiteral("LLF for Self Testing mode"), group);
    selfTest_->setChecked(editor_.selfTest());
    layout->addWidget(selfTest_);

    selfTestBody_ = new QWidget(group);
    auto* body = new QVBoxLayout(selfTestBody_);
    body->setContentsMargins(0, 0, 0, 0);
    auto* numbers = new QFormLayout;
    loop_ = numberField(QStringLiteral("Loop number for doing Self Test"));
    defectLimit_ = numberField(QStringLiteral("Max defect block ratio, unit is %"));
    ecc_ = numberField(QStringLiteral("When doing Self Test, ECC error bit for reading"));
    // An empty tip leaves these two fields without a tooltip.
    addDefect_ = numberField({});
    totalDefect_ = numberField({});
    loop_->setText(Text(editor_.loop));
    defectLimit_->setText(Text(editor_.defectLimit));
    ecc_->setText(Text(editor_.eccThreshold));
    addDefect_->setText(Text(editor_.addDefect));
    totalDefect_->setText(Text(editor_.totalDefect));
    numbers->addRow(QStringLiteral("Loop number"), loop_);
    numbers->addRow(QStringLiteral("Defect Limit %"), defectLimit_);
    numbers->addRow(QStringLiteral("Read ECC threshold bit"), ecc_);
    numbers->addRow(QStringLiteral("Extra Defect Block Limit"), addDefect_);
    numbers->addRow(QStringLiteral("Total Defect Block Limit"), totalDefect_);
    // Row visibility is set once from the editor and is not recomputed afterwards.
    numbers->setRowVisible(defectLimit_, editor_.defectLimitVisible());
    numbers->setRowVisible(addDefect_, editor_.defectCountsVisible());
    numbers->setRowVisible(totalDefect_, editor_.defectCountsVisible());
    body->addLayout(numbers);

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Provided Test Patterns"), selfTestBody_), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Selected Test Patterns"), selfTestBody_), 0, 2);
    provided_ = new QListWidget(selfTestBody_);
    for (size_t i = 0; i < kProvidedPatternCount; ++i) provided_->addItem(QString::fromLatin1(ProvidedPatternText(i)));
    // Starts on the editor's saved provided-pattern index.
    provided_->setCurrentRow(int(editor_.providedSelection()));
    selected_ = new QListWidget(selfTestBody_);
    auto* moves = new QVBoxLayout;
    add_ = Button(QStringLiteral("Add ->"), selfTestBody_);
    remove_ = Button(QStringLiteral("<- Remove"), selfTestBody_);
    removeAll_ = Button(QStringLiteral("<<- Remove All"), selfTestBody_);
    moveDown_ = Button(QStringLiteral("Move Down"), selfTestBody_);
    moveUp_ = Button(QStringLiteral("Move Up"), selfTestBody_);
    moves->addStretch(1);
    for (QPushButton* b : {add_, remove_, removeAll_}) moves->addWidget(b);
    moves->addSpacing(12);
    for (QPushButton* b : {moveDown_, moveUp_}) moves->addWidget(b);
    moves->addStretch(1);
    lists->addWidget(provided_, 1, 0);
    lists->addLayout(moves, 1, 1);
    lists->addWidget(selected_, 1, 2);
    body->addLayout(lists, 1);
    description_ = new QLabel(selfTestBody_);
    description_->setWordWrap(true);
    description_->setFrameShape(QFrame::StyledPanel);
    description_->setMinimumHeight(40);
    body->addWidget(description_);
    patternFile_ = new QLabel(selfTestBody_);
    patternFile_->setWordWrap(true);
    body->addWidget(patternFile_);

    sorting_ = new QCheckBox(QStringLiteral("Use Sorting board"), selfTestBody_);
    sorting_->setChecked(editor_.sorting());
    body->addWidget(sorting_);
    body->addWidget(fileRow(QStringLiteral("Sorting Flash Ini file"), sortingIni_, sortingButton_, nullptr));
    layout->addWidget(selfTestBody_, 1);

    connect(selfTest_, &QCheckBox::toggled, this, [this](bool on) {
        editor_.setSelfTest(on);
        // setSelfTest can change eccThreshold, so the field is rewritten; any text typed there but
        // not yet saved is replaced.
        ecc_->setText(Text(editor_.eccThreshold));
        showEnablement();
    });
    connect(sorting_, &QCheckBox::toggled, this, [this](bool on) {
        editor_.setSorting(ui_, on);
        // Toggling sorting can also change the ECC threshold, so the field is refreshed in the
        // same way.
        ecc_->setText(Text(editor_.eccThreshold));
        showEnablement();
    });
    connect(sortingButton_, &QPushButton::clicked, this, [this] {
        if (!editor_.chooseSortingIni(picker_)) return;
        showFiles();
        ecc_->setText(Text(editor_.eccThreshold));
    });
    connect(provided_, &QListWidget::currentRowChanged, this, [this](int row) {
        // A row of -1 (no current row) is ignored.
        if (row < 0) return;
        editor_.selectProvided(size_t(row));
        description_->setText(QString::fromLatin1(editor_.providedDescription()));
    });
    // Sets the description once for the initial selection, because setCurrentRow ran before the
    // connection existed.
    description_->setText(QString::fromLatin1(editor_.providedDescription()));
    // showPatterns blocks this list's signals while it rebuilds, so only user selections reach
    // selectPattern.
    connect(selected_, &QListWidget::currentRowChanged, this, [this](int row) { editor_.selectPattern(row); });
    connect(add_, &QPushButton::clicked, this, &ConfigDialog::addPattern);
    connect(remove_, &QPushButton::clicked, this, [this] {
        editor_.removePattern();
        showPatterns();
    });
    connect(removeAll_, &QPushButton::clicked, this, [this] {
        editor_.removeAllPatterns();
        showPatterns();
    });
    connect(moveUp_, &QPushButton::clicked, this, [this] {
        editor_.moveUp();
        showPatterns();
    });
    connect(moveDown_, &QPushButton::clicked, this, [this] {
        editor_.moveDown();
        showPatterns();
    });
    return group;
}

QWidget* ConfigDialog::buildButtons() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 6, 0, 0);
    saveExit_ = Button(QStringLiteral("Save and Exit"), box);
    saveAs_ = Button(QStringLiteral("Save As"), box);
    abort_ = Button(QStringLiteral("Abort (No Save)"), box);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    row->addStretch(1);
    for (QPushButton* b : {saveExit_, saveAs_, abort_}) {
        b->setFont(font);
        b->setMinimumSize(150, 34);
        row->addWidget(b);
    }
    // Save and Exit is disabled, with a tooltip explaining why, when the editor reports no
    // configuration file is selected.
    saveExit_->setEnabled(editor_.saveAndExitEnabled());
    if (!editor_.saveAndExitEnabled()) saveExit_->setToolTip(QStringLiteral("No configuration file is selected"));
    connect(saveExit_, &QPushButton::clicked, this, [this] { save(false); });
    connect(saveAs_, &QPushButton::clicked, this, [this] { save(true); });
    // Abort rejects the dialog without calling the editor, so only the immediate edits already
    // sent to it remain.
    connect(abort_, &QPushButton::clicked, this, &QDialog::reject);
    return box;
}

void ConfigDialog::showFiles() {
    ShowPath(llfPath_, editor_.llfFileText());
    ShowPath(flashIni_, editor_.flashIniText());
    ShowPath(dramIni_, editor_.dramIniText());
    ShowPath(sortingIni_, editor_.sortingIniText());
}

void ConfigDialog::showPatterns() {
    // Without the blocker, clear() and addItem() would emit currentRowChanged and feed temporary
    // rows into selectPattern; the signals are restored when the scope ends.
    const QSignalBlocker block(selected_);
    selected_->clear();
    for (const std::string& text : editor_.patternTexts()) selected_->addItem(Text(text));
    selected_->setCurrentRow(editor_.currentPattern());
    patternFile_->setText(Text(editor_.patternFileLabel()));
}

void ConfigDialog::showEnablement() {
    const bool serials = editor_.serialFieldsEnabled();
    // Only the serial field, auto-increase and the base radios follow this flag; model and
    // firmware version stay editable.
    for (QWidget* w : std::initializer_list<QWidget*>{serial_, incSerial_, decimal_, hex_}) w->setEnabled(serials);
    selfTestBody_->setEnabled(editor_.selfTest());
    sortingButton_->setEnabled(editor_.sorting());
    sortingIni_->setEnabled(editor_.sorting());
}

// The text fields are not tracked while typing, so this must run before each save or the editor
// saves its old values.
void ConfigDialog::takeTexts() {
    editor_.model = Std(model_->text());
    editor_.firmVer = Std(firmVer_->text());
    editor_.serial = Std(serial_->text());
    editor_.loop = Std(loop_->text());
    editor_.defectLimit = Std(defectLimit_->text());
    editor_.eccThreshold = Std(ecc_->text());
    editor_.addDefect = Std(addDefect_->text());
    editor_.totalDefect = Std(totalDefect_->text());
}

void ConfigDialog::addPattern() {
    if (editor_.addPattern(ui_, picker_)) showPatterns();
}

void ConfigDialog::save(bool as) {
    takeTexts();
    // Save As goes through picker_ to choose a target; Save and Exit writes the selected file.
    const SaveResult result = as ? editor_.saveAs(ui_, trace_, picker_) : editor_.saveAndExit(ui_, trace_);
    if (result.closes()) {
        accept();
        return;
    }
    // Only a Refused result moves focus; other outcomes that do not close leave the dialog as it
    // is.
    if (result.outcome == SaveOutcome::Refused) focusField(result.field);
}

void ConfigDialog::focusField(EditorField field) {
    QWidget* target = nullptr;
    switch (field) {
        case EditorField::Serial: target = serial_; break;
        case EditorField::Loop: target = loop_; break;
        case EditorField::DefectLimit: target = defectLimit_; break;
        case EditorField::Ecc: target = ecc_; break;
        case EditorField::SortingFile: target = sortingButton_; break;
        case EditorField::Patterns: target = selected_; break;
        case EditorField::None: break;
    }
    // Disabled or hidden targets are skipped, for example the serial field while it is disabled by
    // "Ask Serial No. each time".
    if (target == nullptr || !target->isEnabled() || !target->isVisible()) return;
    target->setFocus();
    // Only line edits get their text selected; the sorting button and the pattern list just take
    // focus.
    if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->selectAll();
}

}  // namespace nalor::gui
