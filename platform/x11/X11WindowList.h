#pragma once

#include "platform/WindowList.h"
#include "platform/x11/X11Monitors.h"

#include <xcb/xcb.h>

namespace lumaquill {

// The top-level windows of the X display in their stacking order: the window manager's
// _NET_CLIENT_LIST_STACKING where it keeps one, each client standing for the frame around it
// (the root's child that holds it, decorations included); without one, the root's mapped
// children as the server stacks them. Left out: windows that are not viewable (minimised,
// on another desktop, withdrawn), those the window manager marks hidden, the desktop window
// (it would take every click meant for the screen), windows that bypass the window manager
// (menus and tooltips of a moment, and overlays that span the whole screen), and this
// application's own windows. Docks and panels stay: they are windows a person may want.
// All requests of one level of the tree go out together, so a list takes a few round trips.
class X11WindowList final : public WindowList {
public:
    // Uses the connection of the running QGuiApplication.
    explicit X11WindowList(xcb_connection_t* connection);

    std::vector<std::vector<QRect>> windowsOn(const std::vector<QScreen*>& screens) override;

    // Outer frames on one root window, top-most first, in the root's coordinates.
    std::vector<QRect> framesOnRoot(xcb_window_t root);

private:
    struct Candidate;

    std::vector<xcb_window_t> stackedClients(xcb_window_t root);
    std::vector<xcb_window_t> rootChildren(xcb_window_t root);
    std::vector<xcb_window_t> framesOf(xcb_window_t root, const std::vector<xcb_window_t>& clients);
    std::vector<QRect> visibleFrames(const std::vector<Candidate>& candidates);
    bool isOwn(xcb_window_t window) const;

    xcb_connection_t* connection;
    X11Monitors monitors;
    xcb_atom_t clientListStacking = XCB_NONE;
    xcb_atom_t windowType = XCB_NONE;
    xcb_atom_t windowTypeDesktop = XCB_NONE;
    xcb_atom_t windowState = XCB_NONE;
    xcb_atom_t windowStateHidden = XCB_NONE;
};

} // namespace lumaquill
