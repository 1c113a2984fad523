#pragma once

// Key presses for widget tests that carry the X11 keycode a real keyboard sends, delivered the
// way the platform plugin delivers them: the focus widget is first offered the press as a
// shortcut override (so window shortcuts and default buttons get their chance), and only then
// receives the press itself, which propagates to its parents while nobody accepts it.

#include "X11Keycodes.h"
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace lumaquill::testing {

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
