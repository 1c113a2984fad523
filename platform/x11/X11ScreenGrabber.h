#pragma once

#include "platform/ScreenGrabber.h"
#include "platform/x11/X11Monitors.h"

#include <QRect>

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumaquill {

class QtScreenGrabber;
class X11ServerGrab;

// Reads a screen's rectangle of the root window straight from the X server. For a capture
// the grab leaves the screen's picture where it is drawn, as the screen's backdrop
// (X11Backdrop) for the capture window's first frame: where no compositor runs, the screen
// itself, held still from the read until the window covers it; elsewhere a copy of the
// rectangle in a pixmap, made in one request and read from there, so that every band comes
// from the same moment. Through MIT-SHM the server writes the pixels, a band of rows at a
// time, into one small shared segment, which is several times faster than a plain GetImage
// reply; GetImage remains for servers without shared memory (a remote display). Root windows
// in a pixel format other than 32-bit RGB are left to Qt. Every screen of a request is read at
// once, so the answer only waits for the event loop. One read at a time: the segment is
// shared between calls.
class X11ScreenGrabber final : public ScreenGrabber {
public:
    // allowSharedMemory false keeps to GetImage even where MIT-SHM works.
    explicit X11ScreenGrabber(xcb_connection_t* connection, bool allowSharedMemory = true);
    ~X11ScreenGrabber() override;

    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    void grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done) override;
    // Reads every screen once: the segment is attached and the server's first reply paid for.
    void prepare() override;
    void release() override;

    // One screen, now: the same picture a grab answers with (Format_RGB32, opaque,
    // devicePixelRatio 1). Throws std::runtime_error with a text for the user.
    QImage grabScreen(QScreen* screen);

    // The screen's rectangle on its root window in device pixels: its RandR monitor of the
    // same name, or its geometry scaled by its device pixel ratio where no monitor matches.
    QRect pixelRect(QScreen* screen) const;

    // Qt's geometry of the screen in device pixels. Qt keeps a screen's top-left corner in
    // device pixels and scales only its size, so the corner is taken as it is.
    static QRect geometryInPixels(QScreen* screen);

    // Whether the next grab goes through the shared segment.
    bool usesSharedMemory() const { return sharedMemory; }

private:
    struct Segment;

    // backdrop, where given, receives the pixmap the picture was read from.
    QImage grabScreen(QScreen* screen, std::shared_ptr<ScreenBackdrop>* backdrop);
    QImage readRoot(const X11Monitors::Area& area, std::shared_ptr<ScreenBackdrop>* backdrop);
    // Whether a compositor draws xScreen (it owns _NET_WM_CM_Sn): windows then show their own
    // contents, never the screen beneath them.
    bool composited(const xcb_screen_t* xScreen);
    // The RENDER format of a backdrop of depth, asked of the server once.
    std::optional<xcb_render_pictformat_t> renderFormat(std::uint8_t depth);
    // A copy of rect of the root window in a new pixmap, or 0 where the server has no room.
    xcb_pixmap_t copyToPixmap(const xcb_screen_t* xScreen, const QRect& rect);
    // rect: in drawable's coordinates.
    QImage grabShared(xcb_drawable_t drawable, const QRect& rect);
    QImage grabPlain(xcb_drawable_t drawable, const QRect& rect);
    bool reserveSegment(std::size_t bytes);
    void releaseSegment();

    xcb_connection_t* connection;
    X11Monitors monitors;
    bool sharedMemory = false;
    bool backdrops = false;
    std::unique_ptr<Segment> segment;
    // The server, held from a capture's read until its windows cover the screens.
    std::weak_ptr<X11ServerGrab> heldServer;
    std::map<int, xcb_atom_t> compositorAtoms;
    std::map<std::uint8_t, std::optional<xcb_render_pictformat_t>> renderFormats;
    std::unique_ptr<QtScreenGrabber> qtFallback;
};

} // namespace lumaquill
