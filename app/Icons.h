#pragma once

#include <QIcon>
#include <QString>

namespace lumaquill {

// The monochrome icon drawn for a symbol name ("rectangle", "pin", …), from the icons compiled
// into the binary; a null icon for a name without one.
QIcon symbolIcon(const QString& symbolName);

} // namespace lumaquill
