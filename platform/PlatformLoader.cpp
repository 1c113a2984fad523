#include "platform/PlatformLoader.h"

#include "platform/DummyKeyGrabber.h"
#include "platform/QtClipboardReader.h"
#include "platform/QtScreenGrabber.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyGrabber.h"
#include "platform/x11/X11ScreenGrabber.h"
#include "platform/x11/X11WindowHints.h"
#ifdef LUMAQUILL_WAYLAND_BACKEND
#include "platform/wayland/WaylandClipboardReader.h"
#endif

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

} // namespace

QString platformName(PlatformBackend backend)
{
    switch (backend) {
    case PlatformBackend::x11:
        return QStringLiteral("x11");
    case PlatformBackend::qt:
        return QStringLiteral("qt");
    }
    return QString();
}

PlatformChoice choosePlatform(const QString& requested, const QString& qtPlatform,
                              bool x11Connected)
{
    const PlatformBackend automatic = automaticChoice(x11Connected);
    const QString instead = QStringLiteral("改用自动选择的 %1 后端。").arg(platformName(automatic));

    if (requested.isEmpty())
        return {automatic, QString()};
    if (requested == QLatin1String("qt"))
        return {PlatformBackend::qt, QString()};
    if (requested == QLatin1String("x11")) {
        if (x11Connected)
            return {PlatformBackend::x11, QString()};
        return {automatic, QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM=x11，但 Qt 没有连接到 X "
                                          "服务器（当前平台：%1）；")
                                   .arg(qtPlatform.isEmpty() ? QStringLiteral("无") : qtPlatform) +
                               instead};
    }
    if (requested == QLatin1String("wayland"))
        return {automatic,
                QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM=wayland，但 Wayland 后端尚未实现；") +
                    instead};
    return {automatic, QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM 的值“%1”无效，可用的值为 "
                                      "x11、wayland、qt（不设置则自动选择）；")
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

    PlatformServices services =
        choice.backend == PlatformBackend::x11 ? makeX11Services(connection) : makeQtServices();
#ifdef LUMAQUILL_WAYLAND_BACKEND
    // Qt on Wayland sees a selection made elsewhere only once one of our windows has focus;
    // the compositor tells a connection of our own at once. Forced, qt means Qt's clipboard.
    if (services.backend == PlatformBackend::qt && qEnvironmentVariableIsEmpty(platformVariable) &&
        qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        services.clipboardReader = std::make_unique<WaylandClipboardReader>();
#endif
    // The same local socket on every platform.
    services.singleInstance = [](const QString& identifier, const QStringList& commands) {
        return std::make_unique<SingleInstance>(identifier, commands);
    };
    return services;
}

} // namespace lumaquill
