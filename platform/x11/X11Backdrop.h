#pragma once

#include "platform/ScreenBackdrop.h"

#include <QColor>
#include <QSize>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace lumaquill {

// The X server serving this connection alone: no other client draws on the screen, or is
// served at all, from construction until the last holder lets go.
class X11ServerGrab {
public:
    explicit X11ServerGrab(xcb_connection_t* connection);
    ~X11ServerGrab();

    X11ServerGrab(const X11ServerGrab&) = delete;
    X11ServerGrab& operator=(const X11ServerGrab&) = delete;

private:
    xcb_connection_t* connection;
};

// A screen's frozen picture in the X server, shown by a capture window under the veil from the
// moment the window is mapped, the veil composited there (RENDER). It takes one of two forms:
// - The screen itself, held still by a server grab: the window, mapped without a background,
//   keeps what the screen shows, and the veil is laid over it. Nothing is copied. Only where no
//   compositor runs: a composited window shows its own contents, not the screen beneath.
// - A pixmap copy of the screen that the window takes as its background, veiled before the map;
//   the server frees it once the window no longer uses it.
// One window at most.
class X11Backdrop final : public ScreenBackdrop {
public:
    // format: the RENDER format of the screen's pixels (directFormat), asked for by the grabber
    // once; without one no veil can be laid.
    // The pixmap form: takes pixmap, of size and depth, over; it is freed here unless a window
    // takes it.
    X11Backdrop(xcb_connection_t* connection, xcb_pixmap_t pixmap, QSize size, std::uint8_t depth,
                std::optional<xcb_render_pictformat_t> format);
    // The screen form: the screen, of size and depth, stays as it was read while grab is held,
    // which is until the veil is laid (shown) or this backdrop is let go.
    X11Backdrop(xcb_connection_t* connection, std::shared_ptr<X11ServerGrab> grab, QSize size,
                std::uint8_t depth, std::optional<xcb_render_pictformat_t> format);
    ~X11Backdrop() override;

    X11Backdrop(const X11Backdrop&) = delete;
    X11Backdrop& operator=(const X11Backdrop&) = delete;

    bool showUnder(QWindow* window, QColor veil) override;
    void shown() override;
    void release() override;

    // Whether the server can composite the veil (the RENDER extension).
    static bool supported(xcb_connection_t* connection);
    // The RENDER format of pixels laid out as 0x??RRGGBB in depth, the layout the screen
    // grabber takes as it is; none where the server has no such format. One round trip.
    static std::optional<xcb_render_pictformat_t> directFormat(xcb_connection_t* connection,
                                                               std::uint8_t depth);

private:
    bool veil(xcb_drawable_t drawable, QColor colour);
    bool connected() const;

    xcb_connection_t* connection;
    // Zero once a window holds it, and in the screen form.
    xcb_pixmap_t pixmap = 0;
    // The screen form, until the veil is laid.
    std::shared_ptr<X11ServerGrab> grab;
    QSize size;
    std::uint8_t depth;
    std::optional<xcb_render_pictformat_t> format;
    // The window it shows in, until released.
    xcb_window_t window = 0;
    // The screen form's veil, laid once the window is mapped.
    std::optional<QColor> pendingVeil;
};

} // namespace lumaquill
