#pragma once

// The one place that chooses the platform backend: once, at start, for every service at
// once, so that screen grabbing, hot keys and window hints never come from two different
// backends.
//
//   LUMAQUILL_PLATFORM unset or empty   chosen by the platform Qt runs on: x11 on xcb with a
//                                       working connection, qt everywhere else
//   LUMAQUILL_PLATFORM=x11              x11, where Qt runs on xcb
//   LUMAQUILL_PLATFORM=qt               qt, anywhere
//   LUMAQUILL_PLATFORM=wayland          reserved for the Wayland backend, not built yet
//   LUMAQUILL_PLATFORM=portal           wayland, where Qt runs on Wayland, with the screen read
//                                       through the desktop portal's Screenshot even where the
//                                       compositor offers a faster way (to test that path)
//
// A request that cannot be followed (wayland, x11 without an X connection, portal outside a
// Wayland session, an unknown value)
// is reported on standard error and the automatic choice is made instead: the program keeps
// working, where refusing to start would leave a tray application started by the desktop
// without any visible reason.

#include "platform/ClipboardReader.h"
#include "platform/GlobalKeyGrabber.h"
#include "platform/ScreenGrabber.h"
#include "platform/SingleInstance.h"
#include "platform/WindowHints.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumaquill {

enum class PlatformBackend {
    // Straight from the X server: MIT-SHM screen reading, key grabs on the root windows,
    // EWMH window states, the clipboard read without waiting in Qt.
    x11,
    // What Qt offers on any platform: QScreen::grabWindow, no global hot keys (every key is
    // accepted and none ever fires), no window hints, Qt's clipboard.
    qt,
    // A native Wayland client: the screen through the desktop portal, hot keys through the
    // portal's GlobalShortcuts, Qt's clipboard.
    wayland,
};

// The variable's value for a backend: "x11", "qt", "wayland".
QString platformName(PlatformBackend backend);

struct PlatformServices {
    PlatformBackend backend = PlatformBackend::qt;
    std::unique_ptr<ScreenGrabber> screenGrabber;
    std::unique_ptr<GlobalKeyGrabber> keyGrabber;
    std::unique_ptr<WindowHints> windowHints;
    std::unique_ptr<ClipboardReader> clipboardReader;
    // Makes the single-instance channel under an identifier, taking the given commands, when
    // the shell wants one (a demonstration does without).
    std::function<std::unique_ptr<SingleInstance>(const QString& identifier,
                                                  const QStringList& commands)>
        singleInstance;
};

// The outcome of the rules above.
struct PlatformChoice {
    PlatformBackend backend = PlatformBackend::qt;
    // The Wayland backend reads the screen through the desktop portal only.
    bool portalOnly = false;
    // Why the request was not followed, for the user; empty when it was.
    QString notice;
};

inline constexpr const char* platformVariable = "LUMAQUILL_PLATFORM";

// requested: the variable's value (empty when unset). qtPlatform: the name of the platform Qt
// runs on (QGuiApplication::platformName()). x11Connected: whether Qt's X connection works.
PlatformChoice choosePlatform(const QString& requested, const QString& qtPlatform,
                              bool x11Connected);

// Chooses for this process (LUMAQUILL_PLATFORM and the running QGuiApplication), writes the
// notice, if any, to standard error, and makes the services.
PlatformServices loadPlatform();

} // namespace lumaquill
