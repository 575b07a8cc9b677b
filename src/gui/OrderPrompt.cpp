/*
 * Builds the production information dialog and keeps it open until all three fields hold text. OK
 * reaches the overridden accept, which closes the dialog only then. reject is empty, so Escape and
 * the close button do nothing, and AskProductionInfo runs exec again after any other way out.
 */
#include "gui/OrderPrompt.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace nalor::gui {
namespace {

constexpr int kFieldLength = 20;

QLineEdit* Field(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setMaxLength(kFieldLength);
    field->setMinimumWidth(220);
    return field;
}

}  // namespace

OrderPrompt::OrderPrompt(QWidget* parent)
    : QDialog(parent), workOrder_(Field(this)), bom_(Field(this)), weeklyCode_(Field(this)) {
    setWindowTitle(QStringLiteral("Please Input Production Information"));
    setObjectName(QStringLiteral("orderPrompt"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Work Order:"), workOrder_);
    form->addRow(QStringLiteral("BOM:"), bom_);
    form->addRow(QStringLiteral("Weekly Code:"), weeklyCode_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The default button, so Enter in any field tries accept.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &OrderPrompt::accept);
    form->addRow(buttons);
    workOrder_->setFocus();
}

ProductionInfo OrderPrompt::info() const {
    // The fourth member is left value-initialised.
    return {workOrder_->text().toStdString(), bom_->text().toStdString(), weeklyCode_->text().toStdString(), {}};
}

void OrderPrompt::accept() {
    QLineEdit* empty = nullptr;
    bool anyFilled = false;
    for (QLineEdit* field : {workOrder_, bom_, weeklyCode_}) {
        if (field->text().isEmpty()) {
            if (empty == nullptr) empty = field;
        } else {
            anyFilled = true;
        }
    }
    if (empty == nullptr) {
        QDialog::accept();
        return;
    }
    // Focus goes to the first empty field in form order: Work Order, then BOM, then Weekly Code.
    if (anyFilled) empty->setFocus();
}

ProductionInfo AskProductionInfo(QWidget* parent) {
    OrderPrompt prompt(parent);
    // The loop has no other exit: the call returns only after an accepted close.
    while (prompt.exec() != QDialog::Accepted) {
    }
    return prompt.info();
}

}  // namespace nalor::gui
