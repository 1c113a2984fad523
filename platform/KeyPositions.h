#pragma once

// Physical key positions. Shortcuts name keys by position (key code 0 is the key in the "A"
// place of a US keyboard, whatever the layout), so a window-system key event is translated
// through one fixed table from its X11 keycode (evdev code + 8; the same numbers reach Qt on
// X11 and, through xkb, on Wayland).

#include "core/Shortcut.h"

#include <Qt>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace lumaquill::KeyPositions {

// The key code of an X11 keycode; nullopt for a key the table does not know.
std::optional<std::uint32_t> keyCodeForX11Keycode(std::uint32_t x11Keycode);

// The X11 keycode of a key code, for grabbing; nullopt for a key code with no key.
std::optional<std::uint32_t> x11KeycodeForKeyCode(std::uint32_t keyCode);

// Ctrl → command, Super → control, Alt → option, Shift → shift. Lock keys never count.
std::uint64_t modifiersFromQt(Qt::KeyboardModifiers modifiers);

// The key press of an event: its native scan code through the table. An event without a scan
// code (synthesised by a test or another platform) falls back to its Qt key; a key neither
// way knows becomes a key code of 1000 or more, which no shortcut accepts.
KeyPress keyPressFromEvent(const QKeyEvent& event);

} // namespace lumaquill::KeyPositions
