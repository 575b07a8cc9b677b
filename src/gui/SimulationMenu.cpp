/*
 * Builds three submenus over a SimulatedDrives: a radio group of the profiles it offers, with the
 * first checked, and one plug and one unplug action per station port. Each port action calls the
 * drives with its own port number and reports the outcome, success or error, through the report
 * signal. Whenever any of the menus is about to show, refreshPorts enables plug only on empty
 * ports and unplug only on plugged ones.
 */
#include "gui/SimulationMenu.h"

#include "llf/PortSlot.h"

namespace nalor::gui {

SimulationMenu::SimulationMenu(SimulatedDrives& drives, QWidget* parent)
    : QMenu(QStringLiteral("&Simulation"), parent),
      drives_(drives),
      profiles_(drives.profiles()),
      profileGroup_(new QActionGroup(this)) {
    setObjectName(QStringLiteral("simulationMenu"));
    QMenu* profileMenu = addMenu(QStringLiteral("&Profile for a New Drive"));
    for (size_t i = 0; i < profiles_.size(); ++i) {
        QAction* a = profileMenu->addAction(QString::fromStdString(profiles_[i].label));
        a->setToolTip(QString::fromStdString(profiles_[i].text));
        a->setCheckable(true);
        a->setChecked(i == 0);
        // The action's data holds its index into profiles_, which chosenProfile reads back.
        a->setData(int(i));
        profileGroup_->addAction(a);
    }
    profileMenu->setToolTipsVisible(true);
    QMenu* plugMenu = addMenu(QStringLiteral("P&lug Drive into"));
    QMenu* unplugMenu = addMenu(QStringLiteral("&Unplug Drive from"));
    for (int port = 1; port <= kPortCount; ++port) {
        QAction* p = plugMenu->addAction(QStringLiteral("Port %1").arg(port));
        connect(p, &QAction::triggered, this, [this, port] {
            std::string error;
            // The profile is read when the action fires, so the latest choice in the group
            // applies.
            const std::string profile = chosenProfile();
            if (drives_.plug(port, profile, error))
                Q_EMIT report(QStringLiteral("Simulated drive (%1) plugged into port %2")
                                .arg(QString::fromStdString(profile))
                                .arg(port));
            else
                Q_EMIT report(QStringLiteral("Port %1: %2").arg(port).arg(QString::fromStdString(error)));
        });
        plug_.append(p);
        QAction* u = unplugMenu->addAction(QStringLiteral("Port %1").arg(port));
        connect(u, &QAction::triggered, this, [this, port] {
            std::string error;
            if (drives_.unplug(port, error))
                Q_EMIT report(QStringLiteral("Simulated drive pulled out of port %1").arg(port));
            else
                Q_EMIT report(QStringLiteral("Port %1: %2").arg(port).arg(QString::fromStdString(error)));
        });
        unplug_.append(u);
    }
    // Enable states are refreshed each time any of the three menus is about to show, so they
    // follow the drives' current plugged state.
    connect(this, &QMenu::aboutToShow, this, &SimulationMenu::refreshPorts);
    connect(plugMenu, &QMenu::aboutToShow, this, &SimulationMenu::refreshPorts);
    connect(unplugMenu, &QMenu::aboutToShow, this, &SimulationMenu::refreshPorts);
}

std::string SimulationMenu::chosenProfile() const {
    const QAction* checked = profileGroup_->checkedAction();
    // With no checked action or no profiles, the profile text is empty.
    if (checked == nullptr || profiles_.empty()) return {};
    return profiles_[size_t(checked->data().toInt())].text;
}

void SimulationMenu::chooseProfile(int index) {
    const QList<QAction*> actions = profileGroup_->actions();
    // Indices outside the group are ignored.
    if (index >= 0 && index < actions.size()) actions[index]->setChecked(true);
}

void SimulationMenu::refreshPorts() {
    for (int port = 1; port <= kPortCount; ++port) {
        const bool in = drives_.plugged(port);
        // plug_ and unplug_ were filled in port order, so station port N sits at index N - 1.
        plug_[port - 1]->setEnabled(!in);
        unplug_[port - 1]->setEnabled(in);
    }
}

}  // namespace nalor::gui
