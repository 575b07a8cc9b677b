#pragma once
// The production information prompt: Work Order, BOM and Weekly Code, 20 characters each, and
// OK. OK closes it only when all three are filled; otherwise the focus goes to the first empty
// field (nothing happens when all are empty). Any other way of closing it shows it again.
#include <QDialog>
#include <QLineEdit>

#include "config/ProductionInfo.h"

namespace nalor::gui {

class OrderPrompt final : public QDialog {
    Q_OBJECT
public:
    explicit OrderPrompt(QWidget* parent = nullptr);

    ProductionInfo info() const;
    QLineEdit* workOrderField() const { return workOrder_; }
    QLineEdit* bomField() const { return bom_; }
    QLineEdit* weeklyCodeField() const { return weeklyCode_; }

    void accept() override;
    void reject() override {}

private:
    QLineEdit* workOrder_;
    QLineEdit* bom_;
    QLineEdit* weeklyCode_;
};

// Runs the prompt until it was closed with OK.
ProductionInfo AskProductionInfo(QWidget* parent);

}  // namespace nalor::gui
