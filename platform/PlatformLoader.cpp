#include "platform/PlatformLoader.h"

#include "platform/DummyKeyGrabber.h"
#include "platform/QtClipboardReader.h"
#include "platform/QtScreenGrabber.h"
#include "platform/portal/PortalKeyGrabber.h"
#include "platform/portal/PortalScreenGrabber.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyGrabber.h"
#include "platform/x11/X11ScreenGrabber.h"
#include "platform/x11/X11WindowHints.h"

#include <QGuiApplication>

#include <cstdio>

namespace lumaquill {

namespace {

// The automatic choice. A Wayland session, once its backend exists in platform/wayland/, is
// recognised here by Qt's platform name ("wayland").
PlatformBackend automaticChoice(bool x11Connected)
{
    return x11Connected ? PlatformBackend::x11 : PlatformBackend::qt;
}

PlatformServices makeX11Services(xcb_connection_t* connection)
{
    PlatformServices services;
    services.backend = PlatformBackend::x11;
    services.screenGrabber = std::make_unique<X11ScreenGrabber>(connection);
    services.keyGrabber = std::make_unique<X11KeyGrabber>(connection);
    services.windowHints = std::make_unique<X11WindowHints>(connection);
    services.clipboardReader = std::make_unique<X11ClipboardReader>(connection);
    return services;
}

PlatformServices makeQtServices()
{
    PlatformServices services;
    services.backend = PlatformBackend::qt;
    services.screenGrabber = std::make_unique<QtScreenGrabber>();
    services.keyGrabber = std::make_unique<DummyKeyGrabber>();
    services.windowHints = std::make_unique<WindowHints>();
    services.clipboardReader = std::make_unique<QtClipboardReader>();
    return services;
}

PlatformServices makeWaylandServices()
{
    PlatformServices services;
    services.backend = PlatformBackend::wayland;
    services.screenGrabber = std::make_unique<PortalScreenGrabber>();
    services.keyGrabber = std::make_unique<PortalKeyGrabber>();
    services.windowHints = std::make_unique<WindowHints>();
    services.clipboardReader = std::make_unique<QtClipboardReader>();
    return services;
}

} // namespace

QString platformName(PlatformBackend backend)
{
    switch (backend) {
    case PlatformBackend::x11:
        return QStringLiteral("x11");
    case PlatformBackend::qt:
        return QStringLiteral("qt");
    case PlatformBackend::wayland:
        return QStringLiteral("wayland");
    }
    return QString();
}

PlatformChoice choosePlatform(const QString& requested, const QString& qtPlatform,
                              bool x11Connected)
{
    const PlatformBackend automatic = automaticChoice(x11Connected);
    const QString instead = QStringLiteral("改用自动选择的 %1 后端。").arg(platformName(automatic));

    if (requested.isEmpty())
        return {automatic, false, QString()};
    if (requested == QLatin1String("qt"))
        return {PlatformBackend::qt, false, QString()};
    if (requested == QLatin1String("x11")) {
        if (x11Connected)
            return {PlatformBackend::x11, false, QString()};
        return {automatic, false,
                QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM=x11，但 Qt 没有连接到 X "
                               "服务器（当前平台：%1）；")
                        .arg(qtPlatform.isEmpty() ? QStringLiteral("无") : qtPlatform) +
                    instead};
    }
    if (requested == QLatin1String("portal")) {
        if (qtPlatform == QLatin1String("wayland"))
            return {PlatformBackend::wayland, true, QString()};
        return {automatic, false,
                QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM=portal，但 Qt 没有作为 Wayland "
                               "客户端运行（当前平台：%1）；")
                        .arg(qtPlatform.isEmpty() ? QStringLiteral("无") : qtPlatform) +
                    instead};
    }
    if (requested == QLatin1String("wayland"))
        return {automatic, false,
                QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM=wayland，但 Wayland 后端尚未实现；") +
                    instead};
    return {automatic, false,
            QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM 的值“%1”无效，可用的值为 "
                           "x11、wayland、portal、qt（不设置则自动选择）；")
                    .arg(requested) +
                instead};
}

PlatformServices loadPlatform()
{
    xcb_connection_t* connection = X11Connection::application();
    const PlatformChoice choice = choosePlatform(
        qEnvironmentVariable(platformVariable),
        qGuiApp ? QGuiApplication::platformName() : QString(), connection != nullptr);
    if (!choice.notice.isEmpty()) {
        std::fprintf(stderr, "%s\n", choice.notice.toUtf8().constData());
        std::fflush(stderr);
    }

    PlatformServices services;
    switch (choice.backend) {
    case PlatformBackend::x11:
        services = makeX11Services(connection);
        break;
    case PlatformBackend::wayland:
        services = makeWaylandServices();
        break;
    case PlatformBackend::qt:
        services = makeQtServices();
        break;
    }
    // The same local socket on every platform.
    services.singleInstance = [](const QString& identifier, const QStringList& commands) {
        return std::make_unique<SingleInstance>(identifier, commands);
    };
    return services;
}

} // namespace lumaquill
