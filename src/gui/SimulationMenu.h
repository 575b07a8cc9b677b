#pragma once
// The Simulation menu: plug a simulated drive with the chosen profile into a station port, or
// pull one out, while the station runs.
#include <QActionGroup>
#include <QMenu>
#include <QPointer>

#include "gui/SimulatedDrives.h"

namespace nalor::gui {

class SimulationMenu final : public QMenu {
    Q_OBJECT
public:
    SimulationMenu(SimulatedDrives& drives, QWidget* parent = nullptr);

    // Port actions by station port (from 1).
    QAction* plugAction(int stationPort) const { return plug_.at(stationPort - 1); }
    QAction* unplugAction(int stationPort) const { return unplug_.at(stationPort - 1); }
    // The profile text a plug uses now.
    std::string chosenProfile() const;
    void chooseProfile(int index);

Q_SIGNALS:
    // What happened, for the status bar.
    void report(const QString& text);

private:
    void refreshPorts();

    SimulatedDrives& drives_;
    std::vector<SimProfileEntry> profiles_;
    QActionGroup* profileGroup_;
    QList<QAction*> plug_;
    QList<QAction*> unplug_;
};

}  // namespace nalor::gui
