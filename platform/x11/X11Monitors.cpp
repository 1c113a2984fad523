/*
 * Maps a Qt screen to the X screen and device-pixel rectangle it covers. The constructor collects
 * every X screen once and checks whether the server offers RandR 1.5, which monitor lists need.
 * locate then asks each root for its monitors on every call and matches them by atom name,
 * otherwise falling back to the first X screen and Qt's scaled geometry.
 */
#include "platform/x11/X11Monitors.h"

#include "platform/x11/XcbReply.h"

#include <QScreen>
#include <QString>

#include <xcb/randr.h>

namespace lumaquill {

X11Monitors::X11Monitors(xcb_connection_t* connection) : connection(connection)
{
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen))
        xScreens.push_back(screen.data);

    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (randr && randr->present) {
        const XcbReply<xcb_randr_query_version_reply_t> version =
            waitForReply(xcb_randr_query_version_reply, connection,
                         xcb_randr_query_version(connection, 1, 5))
                .reply;
        // Requesting 1.5 does not force it: a server answering 1.4 or lower leaves monitor lookup
        // off.
        randrMonitors = version && (version->major_version > 1 ||
                                    (version->major_version == 1 && version->minor_version >= 5));
    }
}

X11Monitors::Area X11Monitors::locate(QScreen* screen) const
{
    if (!screen || xScreens.empty())
        return {};
    if (randrMonitors) {
        for (const xcb_screen_t* xScreen : xScreens) {
            // true asks for active monitors only; each call makes fresh round trips, so monitor
            // changes are seen.
            const XcbReply<xcb_randr_get_monitors_reply_t> monitors =
                waitForReply(xcb_randr_get_monitors_reply, connection,
                             xcb_randr_get_monitors(connection, xScreen->root, true))
                    .reply;
            if (!monitors)
                continue;
            for (auto monitor = xcb_randr_get_monitors_monitors_iterator(monitors.get());
                 monitor.rem; xcb_randr_monitor_info_next(&monitor)) {
                const XcbReply<xcb_get_atom_name_reply_t> name =
                    waitForReply(xcb_get_atom_name_reply, connection,
                                 xcb_get_atom_name(connection, monitor.data->name))
                        .reply;
                // A monitor whose name cannot be fetched is skipped, not fatal.
                if (!name)
                    continue;
                const QString monitorName = QString::fromUtf8(
                    xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
                if (monitorName == screen->name())
                    return {xScreen, QRect(monitor.data->x, monitor.data->y, monitor.data->width,
                                           monitor.data->height)};
            }
        }
    }
    // Without RandR 1.5 or a matching name, the screen is assumed to lie on the first X screen.
    return {xScreens.front(), geometryInPixels(screen)};
}

QRect X11Monitors::geometryInPixels(QScreen* screen)
{
    const QRect geometry = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    // Only the size is scaled, e.g. 1280×720 at ratio 1.5 becomes 1920×1080.
    return QRect(geometry.topLeft(),
                 QSize(qRound(geometry.width() * ratio), qRound(geometry.height() * ratio)));
}

} // namespace lumaquill
