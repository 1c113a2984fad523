#pragma once

// The one place that chooses the platform backend: once, at start, for every service at
// once, so that screen grabbing, hot keys and window hints never come from two different
// backends.
//
//   LUMAQUILL_PLATFORM unset or empty   chosen by the platform Qt runs on: wayland on Qt's
//                                       wayland plugin, x11 on xcb with a working connection,
//                                       qt everywhere else
//   LUMAQUILL_PLATFORM=x11              x11, where Qt runs on xcb (in a Wayland session:
//                                       through XWayland)
//   LUMAQUILL_PLATFORM=wayland          wayland, where Qt runs on Wayland
//   LUMAQUILL_PLATFORM=portal           wayland, with the screen read through the desktop
//                                       portal's Screenshot even where the compositor offers
//                                       its screen copy (the way GNOME and KDE are read)
//   LUMAQUILL_PLATFORM=qt               qt, anywhere
//
// In a sway session (WAYLAND_DISPLAY set and sway answering at SWAYSOCK) the hot keys come
// from sway's IPC socket whichever backend is chosen: sway alone sees every key.
//
// The platform Qt runs on follows the same variable, unless QT_QPA_PLATFORM names one: a
// Wayland session (WAYLAND_DISPLAY set, whether or not XWayland's DISPLAY is) starts Qt on
// its wayland plugin, anything else on xcb (qtPlatformFor).
//
// A request that cannot be followed (x11 without an X connection, wayland without a Wayland
// connection, portal outside Wayland, an unknown value) is reported on standard error and the
// automatic choice is made instead: the program keeps working, where refusing to start would leave
// a tray application started by the desktop without any visible reason.

#include "platform/ClipboardReader.h"
#include "platform/ClipboardWriter.h"
#include "platform/GlobalKeyGrabber.h"
#include "platform/ScreenGrabber.h"
#include "platform/SingleInstance.h"
#include "platform/WindowHints.h"
#include "platform/WindowList.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lumaquill {

enum class PlatformBackend {
    // Straight from the X server: MIT-SHM screen reading, key grabs on the root windows,
    // EWMH window states, the clipboard read without waiting in Qt and served from a thread of
    // its own, the window manager's list of windows.
    x11,
    // A Wayland compositor through a connection of our own: wlr-screencopy per output, the
    // desktop portal's Screenshot where the compositor has no screen copy; hot keys through
    // the portal's GlobalShortcuts; no list of windows.
    wayland,
    // What Qt offers on any platform: QScreen::grabWindow, no global hot keys (every key is
    // accepted and none ever fires), no window hints, Qt's clipboard, no list of windows.
    qt,
};

// The variable's value for a backend: "x11", "wayland", "qt".
QString platformName(PlatformBackend backend);

// What the shell's windows must know of the desktop, decided here so that nothing outside the
// loader asks which desktop this is.
struct PlatformCapabilities {
    // The compositor places every window and keeps none above the others (Qt on Wayland): a
    // capture window covers its output by being full screen there, and the compositor hands it
    // the keyboard. Otherwise (X11, XWayland) the window places itself over the screen, past the
    // window manager, and takes the keyboard itself.
    bool compositorPlacesWindows = false;
};

struct PlatformServices {
    PlatformBackend backend = PlatformBackend::qt;
    PlatformCapabilities capabilities;
    std::unique_ptr<ScreenGrabber> screenGrabber;
    std::unique_ptr<GlobalKeyGrabber> keyGrabber;
    std::unique_ptr<WindowHints> windowHints;
    std::unique_ptr<ClipboardReader> clipboardReader;
    std::unique_ptr<ClipboardWriter> clipboardWriter;
    std::unique_ptr<WindowList> windowList;
    // Hands an input method's text to the focused widget where Qt cannot (Qt on Wayland with
    // no text input protocol it speaks); null where Qt does it itself. Lives as long as the
    // windows that take text.
    std::unique_ptr<QObject> textInput;
    // Makes the single-instance channel under an identifier, taking the given commands, when
    // the shell wants one (a demonstration does without).
    std::function<std::unique_ptr<SingleInstance>(const QString& identifier,
                                                  const QStringList& commands)>
        singleInstance;
};

// The outcome of the rules above.
struct PlatformChoice {
    PlatformBackend backend = PlatformBackend::qt;
    // Why the request was not followed, for the user; empty when it was.
    QString notice;
    // The Wayland backend reads the screen through the desktop portal only.
    bool portalOnly = false;
};

inline constexpr const char* platformVariable = "LUMAQUILL_PLATFORM";

// requested: the variable's value (empty when unset). qtPlatform: the name of the platform Qt
// runs on (QGuiApplication::platformName()). x11Connected: whether Qt's X connection works.
PlatformChoice choosePlatform(const QString& requested, const QString& qtPlatform,
                              bool x11Connected);

// The platform plugins to start Qt with (QT_QPA_PLATFORM's value) where the user set none,
// for the variable's value requested and whether a Wayland session runs. Each list ends in
// offscreen, on which Qt starts even without any display, so that the program can say why it
// cannot run instead of being aborted by Qt; xcb follows wayland for a compositor that does
// not answer.
QByteArray qtPlatformFor(const QString& requested, bool waylandSession);

// Chooses for this process (LUMAQUILL_PLATFORM and the running QGuiApplication), writes the
// notice, if any, to standard error, and makes the services.
PlatformServices loadPlatform();

// The capabilities of the platform the running QGuiApplication is on (loadPlatform's).
PlatformCapabilities currentCapabilities();

// The environment Qt starts in. Made before the QApplication: where the user named no platform
// plugin (QT_QPA_PLATFORM), the plugins of qtPlatformFor; on a Wayland desktop, windows drawn
// in shared memory, without Qt's OpenGL client. restore(), once the QApplication is made, gives
// the environment back as it was, so that programs started from here (the file manager) make
// their own choice.
class QtStartEnvironment {
public:
    QtStartEnvironment();
    void restore();

    // Whether the user named Qt's platform plugin.
    bool platformNamed() const { return named; }
    // Whether Qt runs on a display (X or Wayland) rather than the headless plugin it falls back
    // to where none answers.
    static bool onDisplay();

private:
    bool named = false;
    bool wasSet = false;
};

} // namespace lumaquill
