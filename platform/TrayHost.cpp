/*
 * Answers questions about the tray from the session bus, Qt's platform name and
 * XDG_CURRENT_DESKTOP.
 */
#include "platform/TrayHost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QStringList>
#include <QVariant>

namespace lumaquill {

namespace {

bool onWayland()
{
    // Without a QGuiApplication this answers false, so X11 behaviour is assumed.
    return qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

bool statusNotifierHostPresent()
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(watcher).value())
        return false;
    // The same question Qt asks before it chooses the D-Bus tray.
    QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"),
                              QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    // Blocking property read; a failed read gives an invalid value, which is false.
    return properties.property("IsStatusNotifierHostRegistered").toBool();
}

bool statusNotifierHostRecolours()
{
    if (!onWayland())
        return true;
    // A colon-separated list, for example "ubuntu:GNOME", which contains GNOME and so answers
    // true; an unset variable gives one empty entry and false.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':');
    return desktops.contains(QStringLiteral("KDE")) || desktops.contains(QStringLiteral("GNOME"));
}

bool panelPixelsReadable()
{
    return !onWayland();
}

bool trayMenuCanPopUp()
{
    return !onWayland();
}

} // namespace lumaquill
