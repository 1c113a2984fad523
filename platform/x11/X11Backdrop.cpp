#include "platform/x11/X11Backdrop.h"

#include "platform/x11/XcbReply.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/render.h>

#include <optional>

namespace lumaquill {

namespace {

// RENDER's colours are premultiplied with 16 bits a channel; the server blends with their upper
// eight bits, so each of the painter's 8-bit premultiplied values is spread over both bytes
// and the server's veil comes out as the painter's does.
xcb_render_color_t renderColor(QColor color)
{
    const QRgb premultiplied = qPremultiply(color.rgba());
    const auto wide = [](int channel) { return std::uint16_t(channel * 257); };
    return {wide(qRed(premultiplied)), wide(qGreen(premultiplied)), wide(qBlue(premultiplied)),
            wide(qAlpha(premultiplied))};
}

} // namespace

X11ServerGrab::X11ServerGrab(xcb_connection_t* connection) : connection(connection)
{
    xcb_grab_server(connection);
}

X11ServerGrab::~X11ServerGrab()
{
    // A closed connection has let go of the server already.
    if (QGuiApplication::instance() != nullptr && !xcb_connection_has_error(connection)) {
        xcb_ungrab_server(connection);
        xcb_flush(connection);
    }
}

X11Backdrop::X11Backdrop(xcb_connection_t* connection, xcb_pixmap_t pixmap, QSize size,
                         std::uint8_t depth, std::optional<xcb_render_pictformat_t> format)
    : connection(connection), pixmap(pixmap), size(size), depth(depth), format(format)
{
}

X11Backdrop::X11Backdrop(xcb_connection_t* connection, std::shared_ptr<X11ServerGrab> grab,
                         QSize size, std::uint8_t depth,
                         std::optional<xcb_render_pictformat_t> format)
    : connection(connection), grab(std::move(grab)), size(size), depth(depth), format(format)
{
}

std::optional<xcb_render_pictformat_t> X11Backdrop::directFormat(xcb_connection_t* connection,
                                                                 std::uint8_t depth)
{
    const XcbReply<xcb_render_query_pict_formats_reply_t> formats =
        waitForReply(xcb_render_query_pict_formats_reply, connection,
                     xcb_render_query_pict_formats(connection))
            .reply;
    if (!formats)
        return std::nullopt;
    for (auto format = xcb_render_query_pict_formats_formats_iterator(formats.get()); format.rem;
         xcb_render_pictforminfo_next(&format)) {
        const xcb_render_pictforminfo_t& info = *format.data;
        const xcb_render_directformat_t& direct = info.direct;
        if (info.type == XCB_RENDER_PICT_TYPE_DIRECT && info.depth == depth &&
            direct.red_shift == 16 && direct.red_mask == 0xff && direct.green_shift == 8 &&
            direct.green_mask == 0xff && direct.blue_shift == 0 && direct.blue_mask == 0xff)
            return info.id;
    }
    return std::nullopt;
}

X11Backdrop::~X11Backdrop()
{
    // A window that holds the pixmap keeps it until the window goes; that is the server's.
    if (pixmap != 0 && connected()) {
        xcb_free_pixmap(connection, pixmap);
        xcb_flush(connection);
    }
}

bool X11Backdrop::connected() const
{
    // Once the application is gone its connection is closed and the pixmap freed with it.
    return QGuiApplication::instance() != nullptr && !xcb_connection_has_error(connection);
}

bool X11Backdrop::supported(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
    if (!render || !render->present)
        return false;
    // The server answers nothing of RENDER's until the client has named its version.
    return waitForReply(xcb_render_query_version_reply, connection,
                        xcb_render_query_version(connection, 0, 11))
               .reply != nullptr;
}

bool X11Backdrop::veil(xcb_drawable_t drawable, QColor colour)
{
    if (!format)
        return false;
    const xcb_render_picture_t picture = xcb_generate_id(connection);
    // Over whatever a window's children show too.
    const std::uint32_t inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    if (checkRequest(connection,
                     xcb_render_create_picture_checked(connection, picture, drawable, *format,
                                                       XCB_RENDER_CP_SUBWINDOW_MODE, &inferiors)))
        return false;
    const xcb_rectangle_t whole{0, 0, std::uint16_t(size.width()), std::uint16_t(size.height())};
    xcb_render_fill_rectangles(connection, XCB_RENDER_PICT_OP_OVER, picture, renderColor(colour), 1,
                               &whole);
    xcb_render_free_picture(connection, picture);
    return true;
}

bool X11Backdrop::showUnder(QWindow* target, QColor veil)
{
    if ((pixmap == 0 && !grab) || window != 0 || target == nullptr || !connected())
        return false;
    const auto id = xcb_window_t(target->winId());
    const XcbReply<xcb_get_geometry_reply_t> geometry =
        waitForReply(xcb_get_geometry_reply, connection, xcb_get_geometry(connection, id)).reply;
    // A background smaller or larger than the window would be tiled or cut: a wrong picture.
    if (!geometry || geometry->depth != depth || geometry->width != size.width() ||
        geometry->height != size.height())
        return false;

    if (grab) {
        // Without a background the server leaves the screen as it is where the window appears.
        const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXMAP, &none);
        window = id;
        pendingVeil = veil;
        return true;
    }
    if (!this->veil(pixmap, veil))
        return false;
    const std::uint32_t background = pixmap;
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXMAP, &background);
    // The window holds its own reference now; the server frees the pixmap when it lets go.
    xcb_free_pixmap(connection, pixmap);
    pixmap = 0;
    window = id;
    return true;
}

void X11Backdrop::shown()
{
    if (!pendingVeil || window == 0 || !connected())
        return;
    veil(window, *pendingVeil);
    pendingVeil.reset();
    // The window covers the screen now; the others may draw again, underneath it.
    grab.reset();
    xcb_flush(connection);
}

void X11Backdrop::release()
{
    pendingVeil.reset();
    grab.reset();
    if (window == 0 || !connected())
        return;
    const std::uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXMAP, &none);
    xcb_flush(connection);
    window = 0;
}

} // namespace lumaquill
