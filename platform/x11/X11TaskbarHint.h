#pragma once

// Keeps a window out of the taskbar and the pager: _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER.
//
// The window's _NET_WM_STATE has two owners over its life. While the window is withdrawn the
// client owns it and writes the atoms straight into the property; Qt's xcb plugin reads that
// property when it maps the window and merges its own states (above, modal, …) into it. Once
// the window manager has taken the window, the window manager owns the property and a client
// may only ask, with a _NET_WM_STATE message to the root window.

#include <xcb/xcb.h>

class QWindow;

namespace lumaquill::X11TaskbarHint {

// Adds both atoms to the property of a window that is not mapped; what is there stays.
void addToUnmappedWindow(xcb_connection_t* connection, xcb_window_t window);

// Asks the window manager to add both states to a mapped window.
void requestForMappedWindow(xcb_connection_t* connection, xcb_window_t window);

// Keeps window off the taskbar each time it is shown, as long as it lives: the property just
// before Qt maps it (window managers clear it when a window is hidden), and the request once
// more on the first expose after each show, in case the property was lost on the way (Qt
// recreates the native window inside show when its stays-on-top flag changed). A window
// already shown is asked for at once. Attaching twice changes nothing.
void attach(xcb_connection_t* connection, QWindow* window);

} // namespace lumaquill::X11TaskbarHint
