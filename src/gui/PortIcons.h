#pragma once
// The four pictures a port box shows (drive attached or waiting, empty port, pass, fail) and the
// window's own icon, drawn here so that the station ships no image files of anyone else's.
#include <QIcon>
#include <QPixmap>

#include "station/PortBox.h"

namespace nalor::gui {

// An empty pixmap for PortIcon::None. Pictures are cached per icon and size.
QPixmap PortIconPixmap(PortIcon icon, int size);
QIcon WindowIcon();

}  // namespace nalor::gui
