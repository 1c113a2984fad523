#include "platform/PlatformLoader.h"

#include "platform/DummyKeyGrabber.h"
#include "platform/QtClipboardReader.h"
#include "platform/QtScreenGrabber.h"
#include "platform/portal/PortalKeyGrabber.h"
#include "platform/portal/PortalScreenGrabber.h"
#include "platform/sway/SwayKeyGrabber.h"
#include "platform/wayland/SharedMemoryWindows.h"
#include "platform/wayland/WaylandClipboardReader.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandScreenGrabber.h"
#include "platform/wayland/WaylandTextInput.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11ClipboardWriter.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11KeyGrabber.h"
#include "platform/x11/X11ScreenGrabber.h"
#include "platform/x11/X11WindowHints.h"
#include "platform/x11/X11WindowList.h"

#include <QGuiApplication>

#include <cstdio>

namespace lumaquill {

namespace {

const char* const qtPlatformVariable = "QT_QPA_PLATFORM";

QString runningQtPlatform()
{
    return qGuiApp ? QGuiApplication::platformName() : QString();
}

bool onWayland(const QString& qtPlatform)
{
    // The plugin's key: "wayland", or "wayland-egl" and the like where one was named.
    return qtPlatform.startsWith(QLatin1String("wayland"));
}

PlatformBackend automaticChoice(const QString& qtPlatform, bool x11Connected)
{
    if (onWayland(qtPlatform))
        return PlatformBackend::wayland;
    return x11Connected ? PlatformBackend::x11 : PlatformBackend::qt;
}

QString currentPlatform(const QString& qtPlatform)
{
    return qtPlatform.isEmpty() ? QStringLiteral("无") : qtPlatform;
}

PlatformServices makeX11Services(xcb_connection_t* connection)
{
    PlatformServices services;
    services.backend = PlatformBackend::x11;
    services.screenGrabber = std::make_unique<X11ScreenGrabber>(connection);
    services.windowHints = std::make_unique<X11WindowHints>(connection);
    services.clipboardReader = std::make_unique<X11ClipboardReader>(connection);
    services.clipboardWriter = std::make_unique<X11ClipboardWriter>();
    services.windowList = std::make_unique<X11WindowList>(connection);
    return services;
}

// The screen is read through the compositor's screen copy, over our own connection, which
// the services of this backend share; where the compositor copies no output (GNOME, KDE) or
// the portal is asked for, through the desktop portal's Screenshot.
PlatformServices makeWaylandServices(bool portalOnly)
{
    PlatformServices services;
    services.backend = PlatformBackend::wayland;
    std::shared_ptr<WaylandConnection> connection;
    if (!portalOnly)
        connection = WaylandConnection::open(nullptr);
    if (connection && WaylandScreenGrabber::offersScreenCopy(*connection))
        services.screenGrabber = std::make_unique<WaylandScreenGrabber>(connection);
    else
        services.screenGrabber = std::make_unique<PortalScreenGrabber>();
    services.windowHints = std::make_unique<WindowHints>();
    // Qt sees a selection made by another program only once one of our windows has focus; the
    // compositor tells the reader's own connection at once.
    services.clipboardReader = std::make_unique<WaylandClipboardReader>();
    services.clipboardWriter = std::make_unique<QtClipboardWriter>();
    // Wayland shows no client the other windows: each whole output is offered instead.
    services.windowList = std::make_unique<WindowList>();
    return services;
}

PlatformServices makeQtServices()
{
    PlatformServices services;
    services.backend = PlatformBackend::qt;
    services.screenGrabber = std::make_unique<QtScreenGrabber>();
    services.windowHints = std::make_unique<WindowHints>();
    services.clipboardReader = std::make_unique<QtClipboardReader>();
    services.clipboardWriter = std::make_unique<QtClipboardWriter>();
    services.windowList = std::make_unique<WindowList>();
    return services;
}

// On sway, hot keys go through its IPC socket: whichever backend draws the windows, only
// sway sees every key (X11 grabs through Xwayland fire only while an X window has focus).
std::unique_ptr<GlobalKeyGrabber> swayKeyGrabber(const QString& qtPlatform)
{
    if (!onWayland(qtPlatform) && qtPlatform != QLatin1String("xcb"))
        return nullptr;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return nullptr;
    return SwayKeyGrabber::connect(qEnvironmentVariable("SWAYSOCK"));
}

// The hot keys, chosen here alone. On sway, through its IPC socket, whichever backend draws the
// windows. Otherwise the backend's: X11's key grabs; on Wayland the desktop portal's
// GlobalShortcuts, which tells through later refusals where it does not exist, but none in a
// sway session whose sway does not answer (sway offers no GlobalShortcuts).
std::unique_ptr<GlobalKeyGrabber>
chooseKeyGrabber(PlatformBackend backend, const QString& qtPlatform, xcb_connection_t* connection)
{
    if (auto sway = swayKeyGrabber(qtPlatform))
        return sway;
    switch (backend) {
    case PlatformBackend::x11:
        return std::make_unique<X11KeyGrabber>(connection);
    case PlatformBackend::wayland:
        if (qEnvironmentVariableIsSet("SWAYSOCK"))
            return std::make_unique<DummyKeyGrabber>();
        return std::make_unique<PortalKeyGrabber>();
    case PlatformBackend::qt:
        break;
    }
    return std::make_unique<DummyKeyGrabber>();
}

} // namespace

QString platformName(PlatformBackend backend)
{
    switch (backend) {
    case PlatformBackend::x11:
        return QStringLiteral("x11");
    case PlatformBackend::wayland:
        return QStringLiteral("wayland");
    case PlatformBackend::qt:
        return QStringLiteral("qt");
    }
    return QString();
}

PlatformChoice choosePlatform(const QString& requested, const QString& qtPlatform,
                              bool x11Connected)
{
    const PlatformBackend automatic = automaticChoice(qtPlatform, x11Connected);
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
                                   .arg(currentPlatform(qtPlatform)) +
                               instead};
    }
    if (requested == QLatin1String("wayland") || requested == QLatin1String("portal")) {
        if (onWayland(qtPlatform))
            return {PlatformBackend::wayland, QString(), requested == QLatin1String("portal")};
        return {automatic, QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM=%1，但 Qt 没有连接到 "
                                          "Wayland 混成器（当前平台：%2）；")
                                   .arg(requested, currentPlatform(qtPlatform)) +
                               instead};
    }
    return {automatic, QStringLiteral("Lumaquill：LUMAQUILL_PLATFORM 的值“%1”无效，可用的值为 "
                                      "x11、wayland、portal、qt（不设置则自动选择）；")
                               .arg(requested) +
                           instead};
}

QByteArray qtPlatformFor(const QString& requested, bool waylandSession)
{
    if (requested == QLatin1String("x11"))
        return "xcb;offscreen";
    if (requested == QLatin1String("wayland") || requested == QLatin1String("portal") ||
        waylandSession)
        return "wayland;xcb;offscreen";
    return "xcb;offscreen";
}

PlatformCapabilities currentCapabilities()
{
    PlatformCapabilities capabilities;
    // About the platform Qt runs on, whichever backend reads the screen.
    capabilities.compositorPlacesWindows = onWayland(runningQtPlatform());
    return capabilities;
}

QtStartEnvironment::QtStartEnvironment()
    : named(!qEnvironmentVariableIsEmpty(qtPlatformVariable)),
      wasSet(qEnvironmentVariableIsSet(qtPlatformVariable))
{
    if (!named)
        qputenv(qtPlatformVariable, qtPlatformFor(qEnvironmentVariable(platformVariable),
                                                  !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")));
    SharedMemoryWindows::choose();
}

void QtStartEnvironment::restore()
{
    SharedMemoryWindows::settle();
    if (named)
        return;
    if (wasSet)
        qputenv(qtPlatformVariable, QByteArray());
    else
        qunsetenv(qtPlatformVariable);
}

bool QtStartEnvironment::onDisplay()
{
    const QString qtPlatform = runningQtPlatform();
    return qtPlatform == QLatin1String("xcb") || onWayland(qtPlatform);
}

PlatformServices loadPlatform()
{
    xcb_connection_t* connection = X11Connection::application();
    const PlatformChoice choice = choosePlatform(qEnvironmentVariable(platformVariable),
                                                 runningQtPlatform(), connection != nullptr);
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
        services = makeWaylandServices(choice.portalOnly);
        break;
    case PlatformBackend::qt:
        services = makeQtServices();
        break;
    }
    services.keyGrabber = chooseKeyGrabber(choice.backend, runningQtPlatform(), connection);
    // Whichever backend reads the screen: this is about the platform Qt runs on.
    services.capabilities = currentCapabilities();
    services.textInput = WaylandTextInput::start();
    // The same local socket on every platform.
    services.singleInstance = [](const QString& identifier, const QStringList& commands) {
        return std::make_unique<SingleInstance>(identifier, commands);
    };
    return services;
}

} // namespace lumaquill
