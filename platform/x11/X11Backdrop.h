#pragma once

#include "platform/ScreenBackdrop.h"

#include <QSize>

#include <xcb/xcb.h>

#include <cstdint>

namespace lumaquill {

// A screen's frozen picture as a pixmap in the X server. Laid under a capture window as its
// background, with the veil composited over it there (RENDER), so the server paints the
// window the moment it is mapped. One window at most; freed by the server once the window no
// longer uses it.
class X11Backdrop final : public ScreenBackdrop {
public:
    // Takes pixmap, of size and depth, over; it is freed here unless a window takes it.
    X11Backdrop(xcb_connection_t* connection, xcb_pixmap_t pixmap, QSize size, std::uint8_t depth);
    ~X11Backdrop() override;

    X11Backdrop(const X11Backdrop&) = delete;
    X11Backdrop& operator=(const X11Backdrop&) = delete;

    bool showUnder(QWindow* window, QColor veil) override;
    void release() override;

    // Whether the server can composite the veil (the RENDER extension).
    static bool supported(xcb_connection_t* connection);

private:
    bool veilPixmap(QColor veil);
    bool connected() const;

    xcb_connection_t* connection;
    // Zero once a window holds it.
    xcb_pixmap_t pixmap;
    QSize size;
    std::uint8_t depth;
    // The window whose background it is, until released.
    xcb_window_t window = 0;
};

} // namespace lumaquill
