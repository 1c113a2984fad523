/*
 * Returns Qt's own xcb connection, but only when the application runs on the xcb platform and that
 * connection has not failed; otherwise nullptr.
 */
#include "platform/x11/X11Connection.h"

#include <QGuiApplication>

namespace lumaquill::X11Connection {

xcb_connection_t* application()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    // A connection in error counts as none.
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    return connection;
}

} // namespace lumaquill::X11Connection
