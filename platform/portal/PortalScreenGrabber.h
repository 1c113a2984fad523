#pragma once

#include "platform/ScreenGrabber.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace lumaquill {

// Screen pictures through the desktop portal's Screenshot interface (GNOME, KDE, and wlroots
// compositors through xdg-desktop-portal-wlr): one picture of the whole layout per request,
// without a dialogue where the desktop allows it, cut into one picture per display.
//
// The portal writes the picture into a file and hands back its URI. That file is read and
// removed at once: on some desktops it has the same name for every caller and can be read by
// anyone. A refusal or a cancelled request is GrabResult::refused, so that the shell can say
// how to allow it; a portal that never answers ends the request after a timeout.
class PortalScreenGrabber : public ScreenGrabber {
public:
    // Long enough for a permission dialogue the desktop may show on the first request.
    static constexpr int defaultTimeoutMs = 60000;

    // bus and service name the portal; tests use their own.
    explicit PortalScreenGrabber(
        QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = defaultTimeoutMs,
        QString service = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~PortalScreenGrabber() override;

    void grab(std::vector<QScreen*> screens, QObject* context, GrabCallback done) override;

    // Starts the portal if the bus has not yet (its first start can take seconds), without
    // asking it for anything.
    void prepare() override;

    // Reads the picture file of a portal answer and removes it: the path of a local file URI
    // only, a regular file of this user only, never through a symbolic link. Throws AppError.
    static QByteArray takePictureFile(const QString& uri);

private:
    QDBusConnection bus;
    int timeoutMs;
    QString service;
    // The parent of every request in flight: they go with the grabber, answering nobody.
    QObject requests;
};

} // namespace lumaquill
