/*
 * Declares the settings dialog as a QDialog that holds a ConfigEditor, a UiPort and a TraceSink by
 * reference, plus a replaceable FilePicker and one member pointer per widget. The dialog does not
 * own the three services, so they must outlive it. The widget pointers all start null. The private
 * build helpers each return a QWidget, and fileRow takes the row's box and button as references to
 * pointers, so it can store the created widgets straight into the caller's members. The public
 * accessors hand out those same pointers, so tests can drive the elements directly.
 */
#pragma once
// The configuration settings dialog: a view over a ConfigEditor. Every element shows the
// editor's working copy; edits go to the editor, its messages to the window's UiPort. It ends
// with Accepted after either save button closed it (saved or failed to write), Rejected after
// "Abort (No Save)" or Escape.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <array>

#include "config/ConfigEditor.h"
#include "platform/Trace.h"
#include "platform/UiPort.h"

namespace nalor::gui {

class ConfigDialog final : public QDialog {
    Q_OBJECT
public:
    // The editor, ui and trace are bound to reference members, so each must stay alive as long as
    // the dialog does.
    ConfigDialog(ConfigEditor& editor, UiPort& ui, TraceSink& trace, QWidget* parent = nullptr);

    // The file dialogs; replaceable for tests (the default shows QFileDialog).
    void setFilePicker(FilePicker picker) { picker_ = std::move(picker); }
    // Static, so it can be called without a dialog instance; parent becomes the file dialog's
    // owner window.
    static std::string ShowFileDialog(QWidget* parent, const FileRequest& request);

    // Returns the editor itself, not a copy, so changes made through it reach the same working
    // copy the dialog shows.
    ConfigEditor& editor() { return editor_; }

    // The elements, for tests and screenshots.
    QLineEdit* llfPathBox() const { return llfPath_; }
    QPushButton* llfButton() const { return llfButton_; }
    // type must be 0 to 2: std::array::at throws std::out_of_range for any other value instead of
    // returning null.
    QRadioButton* eraseChoice(int type) const { return erase_.at(size_t(type)); }
    // method is one-based: method 1 gives odbt_[0] and method 3 gives odbt_[2]. Method 0 wraps
    // size_t(-1) to a huge index, which at() rejects with std::out_of_range.
    QRadioButton* odbtChoice(int method) const { return odbt_.at(size_t(method - 1)); }
    QLineEdit* modelField() const { return model_; }
    QLineEdit* firmVerField() const { return firmVer_; }
    QLineEdit* serialField() const { return serial_; }
    QCheckBox* askSerialBox() const { return askSerial_; }
    QCheckBox* incSerialBox() const { return incSerial_; }
    QRadioButton* decimalChoice() const { return decimal_; }
    QRadioButton* hexChoice() const { return hex_; }
    QLineEdit* flashIniBox() const { return flashIni_; }
    QPushButton* flashIniButton() const { return flashButton_; }
    QPushButton* flashIniClear() const { return flashClear_; }
    QLineEdit* dramIniBox() const { return dramIni_; }
    QPushButton* dramIniButton() const { return dramButton_; }
    QCheckBox* selfTestBox() const { return selfTest_; }
    QLineEdit* loopField() const { return loop_; }
    QLineEdit* defectLimitField() const { return defectLimit_; }
    QLineEdit* eccField() const { return ecc_; }
    QLineEdit* addDefectField() const { return addDefect_; }
    QLineEdit* totalDefectField() const { return totalDefect_; }
    QListWidget* providedList() const { return provided_; }
    QListWidget* selectedList() const { return selected_; }
    QLabel* patternDescription() const { return description_; }
    QLabel* patternFileLabel() const { return patternFile_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* removeAllButton() const { return removeAll_; }
    QPushButton* moveUpButton() const { return moveUp_; }
    QPushButton* moveDownButton() const { return moveDown_; }
    QCheckBox* sortingBox() const { return sorting_; }
    QLineEdit* sortingIniBox() const { return sortingIni_; }
    QPushButton* sortingIniButton() const { return sortingButton_; }
    QPushButton* saveAndExitButton() const { return saveExit_; }
    QPushButton* saveAsButton() const { return saveAs_; }
    QPushButton* abortButton() const { return abort_; }

private:
    QWidget* buildFiles();
    QWidget* buildChoices();
    QWidget* buildAta();
    QWidget* buildSelfTest();
    QWidget* buildButtons();
    // Unlike box and button, clear is a pointer to a pointer rather than a reference, so each call
    // site can pass its own slot or, as the type permits, none.
    QWidget* fileRow(const QString& label, QLineEdit*& box, QPushButton*& button, QPushButton** clear);
    QLineEdit* numberField(const QString& tip);

    void showFiles();
    void showPatterns();
    void showEnablement();
    void takeTexts();
    void addPattern();
    void save(bool as);
    void focusField(EditorField field);

    ConfigEditor& editor_;
    UiPort& ui_;
    TraceSink& trace_;
    FilePicker picker_;

    QLineEdit* llfPath_ = nullptr;
    QPushButton* llfButton_ = nullptr;
    std::array<QRadioButton*, 3> erase_{};
    // Indexed by odbtChoice with method minus one, so slot 0 holds method 1.
    std::array<QRadioButton*, 3> odbt_{};
    QLineEdit* model_ = nullptr;
    QLineEdit* firmVer_ = nullptr;
    QLineEdit* serial_ = nullptr;
    QCheckBox* askSerial_ = nullptr;
    QCheckBox* incSerial_ = nullptr;
    QRadioButton* decimal_ = nullptr;
    QRadioButton* hex_ = nullptr;
    QLineEdit* flashIni_ = nullptr;
    QPushButton* flashButton_ = nullptr;
    QPushButton* flashClear_ = nullptr;
    // Holds the whole DRAM row as one widget, besides the box and buttons inside it.
    QWidget* dramRow_ = nullptr;
    QLineEdit* dramIni_ = nullptr;
    QPushButton* dramButton_ = nullptr;
    // Unlike flashClear_, this clear button has no public accessor.
    QPushButton* dramClear_ = nullptr;
    QCheckBox* selfTest_ = nullptr;
    // One widget holding the self-test fields, separate from the selfTest_ check box.
    QWidget* selfTestBody_ = nullptr;
    QLineEdit* loop_ = nullptr;
    QLineEdit* defectLimit_ = nullptr;
    QLineEdit* ecc_ = nullptr;
    QLineEdit* addDefect_ = nullptr;
    QLineEdit* totalDefect_ = nullptr;
    QListWidget* provided_ = nullptr;
    QListWidget* selected_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* patternFile_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* removeAll_ = nullptr;
    QPushButton* moveDown_ = nullptr;
    QPushButton* moveUp_ = nullptr;
    QCheckBox* sorting_ = nullptr;
    QLineEdit* sortingIni_ = nullptr;
    QPushButton* sortingButton_ = nullptr;
    QPushButton* saveExit_ = nullptr;
    QPushButton* saveAs_ = nullptr;
    QPushButton* abort_ = nullptr;
};

}  // namespace nalor::gui
