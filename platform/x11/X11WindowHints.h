#pragma once

#include "platform/WindowHints.h"

#include <xcb/xcb.h>

namespace lumaquill {

// Window hints as EWMH states on the window (see X11TaskbarHint).
class X11WindowHints final : public WindowHints {
public:
    // Uses the connection of the running QGuiApplication.
    explicit X11WindowHints(xcb_connection_t* connection) : connection(connection) {}

    void keepOffTaskbar(QWindow* window) override;

private:
    xcb_connection_t* connection;
};

} // namespace lumaquill
