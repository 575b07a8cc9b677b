#pragma once
// Start-up of the window's station: the session opened on its folder (the single-instance
// message comes before any window), and in production-information mode the operator's order
// asked with the production information prompt until it is given.
#include <QWidget>
#include <string>

#include "station/StationSession.h"

namespace nalor::gui {

// Empty on success, otherwise what the operator must fix.
std::string OpenStation(StationSession& session, SessionOptions options, QWidget* promptParent = nullptr);

}  // namespace nalor::gui
