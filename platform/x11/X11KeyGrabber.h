#pragma once

#include "platform/GlobalKeyGrabber.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <map>
#include <set>
#include <vector>

namespace lumaquill {

// Hot keys as passive key grabs on every root window. X matches a grab against the exact
// modifier state, Caps Lock and Num Lock included, so each key is grabbed once per lock
// combination; presses come back through Qt's native event stream.
class X11KeyGrabber final : public GlobalKeyGrabber, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Uses the connection of the running QGuiApplication, which must outlive the grabs.
    explicit X11KeyGrabber(xcb_connection_t* connection, QObject* parent = nullptr);
    ~X11KeyGrabber() override;

    int grab(int id, std::uint32_t keyCode, std::uint64_t modifiers) override;
    void ungrab(int id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The X modifier mask of Shortcut modifier bits: command → Control, shift → Shift,
    // option → Mod1 (Alt), control → Mod4 (Super).
    static std::uint16_t x11Modifiers(std::uint64_t modifiers);

private:
    struct HeldKey {
        xcb_keycode_t keycode = 0;
        std::uint16_t modifiers = 0;
        // The lock states grabbed alongside, kept so release undoes exactly what was done
        // even if Num Lock moves to another modifier in between.
        std::vector<std::uint16_t> lockVariants;
    };

    std::vector<std::uint16_t> lockVariants() const;
    std::uint16_t numLockMask() const;
    void release(const HeldKey& key);
    bool isRoot(xcb_window_t window) const;
    bool handleKeyPress(const xcb_key_press_event_t& event);
    bool handleKeyRelease(const xcb_key_release_event_t& event);

    xcb_connection_t* connection;
    std::vector<xcb_window_t> roots;
    std::map<int, HeldKey> heldKeys;
    // Held keys are reported once per press, not once per auto-repeat.
    std::set<xcb_keycode_t> keysDown;
    xcb_keycode_t lastReleasedKey = 0;
    xcb_timestamp_t lastReleaseTime = 0;
};

} // namespace lumaquill
