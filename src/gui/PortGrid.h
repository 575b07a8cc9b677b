#pragma once
// The sixteen port boxes in four rows of four, redrawn from a station snapshot: only boxes whose
// snapshot version changed are touched.
#include <QWidget>
#include <array>

#include "gui/PortBoxWidget.h"
#include "llf/PortSlot.h"
#include "station/StationSession.h"

namespace nalor::gui {

class PortGrid final : public QWidget {
    Q_OBJECT
public:
    explicit PortGrid(QWidget* parent = nullptr);

    // Returns how many boxes were redrawn.
    int showBoxes(const std::array<PortBoxSnapshot, kPortCount>& boxes);
    // Each box's tool tip tells whose its last result is: "pass", "fail" (the drive), or
    // "error" with why (the station, the link or the operator). Only ports with a new result are
    // touched.
    void showResults(const std::array<PortRunRecord, kPortCount>& results);
    PortBoxWidget* box(int port) const { return boxes_.at(size_t(port)); }

private:
    std::array<PortBoxWidget*, kPortCount> boxes_{};
    std::array<uint32_t, kPortCount> shownResults_{};
};

}  // namespace nalor::gui
