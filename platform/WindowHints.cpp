/*
 * On X11, attaches the taskbar hint to a window; elsewhere, and for a null window, does nothing.
 */
#include "platform/WindowHints.h"

#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TaskbarHint.h"

namespace lumaquill::WindowHints {

void keepOffTaskbar(QWindow* window)
{
    if (!window)
        return;
    if (auto* connection = X11Connection::application())
        X11TaskbarHint::attach(connection, window);
}

} // namespace lumaquill::WindowHints
