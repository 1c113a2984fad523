/*
 * Forwards the taskbar hint to X11TaskbarHint with the stored connection.
 */
#include "platform/x11/X11WindowHints.h"

#include "platform/x11/X11TaskbarHint.h"

namespace lumaquill {

void X11WindowHints::keepOffTaskbar(QWindow* window)
{
    X11TaskbarHint::attach(connection, window);
}

} // namespace lumaquill
