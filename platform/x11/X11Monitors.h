#pragma once

#include <QRect>

#include <xcb/xcb.h>

#include <vector>

class QScreen;

namespace lumaquill {

// Where each of Qt's screens lies on the X display, in the root window's device pixels: its
// RandR monitor of the same name, or its geometry scaled by its device pixel ratio where no
// monitor matches. Shared by everything that reads the root window for a screen.
class X11Monitors {
public:
    struct Area {
        // Null where the screen is not on this display.
        const xcb_screen_t* xScreen = nullptr;
        QRect rect;
    };

    explicit X11Monitors(xcb_connection_t* connection);

    Area locate(QScreen* screen) const;

    // Qt's geometry of the screen in device pixels. Qt keeps a screen's top-left corner in
    // device pixels and scales only its size, so the corner is taken as it is.
    static QRect geometryInPixels(QScreen* screen);

private:
    xcb_connection_t* connection;
    std::vector<const xcb_screen_t*> xScreens;
    bool randrMonitors = false;
};

} // namespace lumaquill
