#pragma once

#include <QtGlobal>

// X11 keycodes (evdev code + 8) of the keys the widget tests press: what a real keyboard sends
// as the native scan code, which the key-position table turns into shortcut key codes.
namespace lumaquill::testing::x11 {

inline constexpr quint32 escape = 9;
inline constexpr quint32 tab = 23;
inline constexpr quint32 q = 24;
inline constexpr quint32 y = 29;
inline constexpr quint32 o = 32;
inline constexpr quint32 returnKey = 36;
inline constexpr quint32 leftCtrl = 37;
inline constexpr quint32 a = 38;
inline constexpr quint32 s = 39;
inline constexpr quint32 k = 45;
inline constexpr quint32 leftShift = 50;
inline constexpr quint32 z = 52;
inline constexpr quint32 c = 54;
inline constexpr quint32 f1 = 67;
inline constexpr quint32 f2 = 68;
inline constexpr quint32 f3 = 69;
// No key of the position table sits here; it stands for an exotic media key.
inline constexpr quint32 unknownKey = 255;

} // namespace lumaquill::testing::x11
