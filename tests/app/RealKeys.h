#pragma once

// Key presses for widget tests that carry the X11 keycode a real keyboard sends, delivered the
// way the platform plugin delivers them: the focus widget is first offered the press as a
// shortcut override (so window shortcuts and default buttons get their chance), and only then
// receives the press itself, which propagates to its parents while nobody accepts it.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace lumaquill::testing {

// X11 keycodes of the keys the tests press (evdev code + 8).
namespace x11 {
inline constexpr quint32 escape = 9;
inline constexpr quint32 tab = 23;
inline constexpr quint32 q = 24;
inline constexpr quint32 returnKey = 36;
inline constexpr quint32 leftCtrl = 37;
inline constexpr quint32 a = 38;
inline constexpr quint32 s = 39;
inline constexpr quint32 k = 45;
inline constexpr quint32 leftShift = 50;
inline constexpr quint32 f1 = 67;
inline constexpr quint32 f2 = 68;
inline constexpr quint32 f3 = 69;
// No key of the position table sits here; it stands for an exotic media key.
inline constexpr quint32 unknownKey = 255;
} // namespace x11

struct RealKey {
    int qtKey;
    quint32 x11Keycode;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QString text = {};
};

inline QObject* keyTarget(QWidget* window)
{
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window)
        return focus;
    return window;
}

// Presses and releases the key in the window; returns whether a shortcut took the press.
inline bool pressKey(QWidget* window, const RealKey& key)
{
    static ulong timestamp = 0;
    QObject* target = keyTarget(window);
    ++timestamp;
    const bool tookByShortcut =
        qt_sendShortcutOverrideEvent(target, timestamp, key.qtKey, key.modifiers, key.text);
    if (!tookByShortcut) {
        QKeyEvent press(QEvent::KeyPress, key.qtKey, key.modifiers, key.x11Keycode, 0, 0, key.text);
        press.setTimestamp(timestamp);
        QApplication::instance()->notify(target, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key.qtKey, key.modifiers, key.x11Keycode, 0, 0, key.text);
    release.setTimestamp(++timestamp);
    QApplication::instance()->notify(keyTarget(window), &release);
    return tookByShortcut;
}

} // namespace lumaquill::testing
