#pragma once

#include <xcb/xcb.h>

namespace lumaquill::X11Connection {

// Qt's own connection to the X server when the application runs on xcb; nullptr on any other
// platform (offscreen, Wayland), where there is no server to talk to.
xcb_connection_t* application();

} // namespace lumaquill::X11Connection
