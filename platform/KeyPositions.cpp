/*
 * Translates window-system key events into position-based key codes for shortcuts, and back into
 * X11 keycodes for grabbing. One fixed table pairs each X11 keycode with its key code and is
 * searched in either direction. Events with no native scan code fall back to two Qt-key tables:
 * one for the main keyboard, including shifted symbols, and one tried first for keypad events.
 * Keys no table knows become codes from 1000 upward, and modifiers are mapped separately into the
 * Shortcut bits.
 */
#include "platform/KeyPositions.h"

#include <QKeyEvent>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <limits>

namespace lumaquill::KeyPositions {

namespace {

// X11 numbers keys as the kernel does, shifted by 8 so that no keycode is below the X minimum.
constexpr std::uint32_t x11(std::uint32_t evdevCode)
{
    return evdevCode + 8;
}

// One physical key. It is searched by x11Keycode in keyCodeForX11Keycode and by keyCode in
// x11KeycodeForKeyCode, so a value added here works in both directions at once.
struct KeyPosition {
    // The evdev code plus 8, built through x11(); x11(KEY_A) is the keycode that
    // keyCodeForX11Keycode turns into 0.
    std::uint32_t x11Keycode;
    // The position code that shortcuts store. Codes left out of the table, such as 52 or 63, have
    // no X11 keycode, so x11KeycodeForKeyCode returns nullopt for them.
    std::uint32_t keyCode;
};

// One row per physical key, named by its place on a US (ANSI) keyboard. The table is a
// one-to-one map, so a grabbed key and a pressed key always agree. Keys a PC keyboard has in
// the place of another (Insert where Help sits, Num Lock where Clear sits, Ctrl where Command
// sits) take that key's code.
constexpr std::array keyPositions{
    // Letters.
    KeyPosition{x11(KEY_A), 0},
    KeyPosition{x11(KEY_S), 1},
    KeyPosition{x11(KEY_D), 2},
    KeyPosition{x11(KEY_F), 3},
    KeyPosition{x11(KEY_H), 4},
    KeyPosition{x11(KEY_G), 5},
    KeyPosition{x11(KEY_Z), 6},
    KeyPosition{x11(KEY_X), 7},
    KeyPosition{x11(KEY_C), 8},
    KeyPosition{x11(KEY_V), 9},
    KeyPosition{x11(KEY_102ND), 10},
    KeyPosition{x11(KEY_B), 11},
    KeyPosition{x11(KEY_Q), 12},
    KeyPosition{x11(KEY_W), 13},
    KeyPosition{x11(KEY_E), 14},
    KeyPosition{x11(KEY_R), 15},
    KeyPosition{x11(KEY_Y), 16},
    KeyPosition{x11(KEY_T), 17},
    // Digits and the punctuation among them.
    KeyPosition{x11(KEY_1), 18},
    KeyPosition{x11(KEY_2), 19},
    KeyPosition{x11(KEY_3), 20},
    KeyPosition{x11(KEY_4), 21},
    KeyPosition{x11(KEY_6), 22},
    KeyPosition{x11(KEY_5), 23},
    KeyPosition{x11(KEY_EQUAL), 24},
    KeyPosition{x11(KEY_9), 25},
    KeyPosition{x11(KEY_7), 26},
    KeyPosition{x11(KEY_MINUS), 27},
    KeyPosition{x11(KEY_8), 28},
    KeyPosition{x11(KEY_0), 29},
    KeyPosition{x11(KEY_RIGHTBRACE), 30},
    KeyPosition{x11(KEY_O), 31},
    KeyPosition{x11(KEY_U), 32},
    KeyPosition{x11(KEY_LEFTBRACE), 33},
    KeyPosition{x11(KEY_I), 34},
    KeyPosition{x11(KEY_P), 35},
    KeyPosition{x11(KEY_ENTER), 36},
    KeyPosition{x11(KEY_L), 37},
    KeyPosition{x11(KEY_J), 38},
    KeyPosition{x11(KEY_APOSTROPHE), 39},
    KeyPosition{x11(KEY_K), 40},
    KeyPosition{x11(KEY_SEMICOLON), 41},
    KeyPosition{x11(KEY_BACKSLASH), 42},
    KeyPosition{x11(KEY_COMMA), 43},
    KeyPosition{x11(KEY_SLASH), 44},
    KeyPosition{x11(KEY_N), 45},
    KeyPosition{x11(KEY_M), 46},
    KeyPosition{x11(KEY_DOT), 47},
    // Whitespace, editing and the modifier keys.
    KeyPosition{x11(KEY_TAB), 48},
    KeyPosition{x11(KEY_SPACE), 49},
    KeyPosition{x11(KEY_GRAVE), 50},
    KeyPosition{x11(KEY_BACKSPACE), 51},
    KeyPosition{x11(KEY_ESC), 53},
    KeyPosition{x11(KEY_RIGHTCTRL), 54},
    KeyPosition{x11(KEY_LEFTCTRL), 55},
    KeyPosition{x11(KEY_LEFTSHIFT), 56},
    KeyPosition{x11(KEY_CAPSLOCK), 57},
    KeyPosition{x11(KEY_LEFTALT), 58},
    KeyPosition{x11(KEY_LEFTMETA), 59},
    KeyPosition{x11(KEY_RIGHTSHIFT), 60},
    KeyPosition{x11(KEY_RIGHTALT), 61},
    KeyPosition{x11(KEY_RIGHTMETA), 62},
    // Numeric pad, with the function keys past F16 spread among it.
    KeyPosition{x11(KEY_F17), 64},
    KeyPosition{x11(KEY_KPDOT), 65},
    KeyPosition{x11(KEY_KPASTERISK), 67},
    KeyPosition{x11(KEY_KPPLUS), 69},
    KeyPosition{x11(KEY_NUMLOCK), 71},
    KeyPosition{x11(KEY_VOLUMEUP), 72},
    KeyPosition{x11(KEY_VOLUMEDOWN), 73},
    KeyPosition{x11(KEY_MUTE), 74},
    KeyPosition{x11(KEY_KPSLASH), 75},
    KeyPosition{x11(KEY_KPENTER), 76},
    KeyPosition{x11(KEY_KPMINUS), 78},
    KeyPosition{x11(KEY_F18), 79},
    KeyPosition{x11(KEY_F19), 80},
    KeyPosition{x11(KEY_KPEQUAL), 81},
    KeyPosition{x11(KEY_KP0), 82},
    KeyPosition{x11(KEY_KP1), 83},
    KeyPosition{x11(KEY_KP2), 84},
    KeyPosition{x11(KEY_KP3), 85},
    KeyPosition{x11(KEY_KP4), 86},
    KeyPosition{x11(KEY_KP5), 87},
    KeyPosition{x11(KEY_KP6), 88},
    KeyPosition{x11(KEY_KP7), 89},
    KeyPosition{x11(KEY_F20), 90},
    KeyPosition{x11(KEY_KP8), 91},
    KeyPosition{x11(KEY_KP9), 92},
    // The extra keys of Japanese keyboards.
    KeyPosition{x11(KEY_YEN), 93},
    KeyPosition{x11(KEY_RO), 94},
    KeyPosition{x11(KEY_KPJPCOMMA), 95},
    // Function keys and the navigation block.
    KeyPosition{x11(KEY_F5), 96},
    KeyPosition{x11(KEY_F6), 97},
    KeyPosition{x11(KEY_F7), 98},
    KeyPosition{x11(KEY_F3), 99},
    KeyPosition{x11(KEY_F8), 100},
    KeyPosition{x11(KEY_F9), 101},
    KeyPosition{x11(KEY_F11), 103},
    KeyPosition{x11(KEY_F13), 105},
    KeyPosition{x11(KEY_F16), 106},
    KeyPosition{x11(KEY_F14), 107},
    KeyPosition{x11(KEY_F10), 109},
    KeyPosition{x11(KEY_F12), 111},
    KeyPosition{x11(KEY_F15), 113},
    KeyPosition{x11(KEY_INSERT), 114},
    KeyPosition{x11(KEY_HOME), 115},
    KeyPosition{x11(KEY_PAGEUP), 116},
    KeyPosition{x11(KEY_DELETE), 117},
    KeyPosition{x11(KEY_F4), 118},
    KeyPosition{x11(KEY_END), 119},
    KeyPosition{x11(KEY_F2), 120},
    KeyPosition{x11(KEY_PAGEDOWN), 121},
    KeyPosition{x11(KEY_F1), 122},
    KeyPosition{x11(KEY_LEFT), 123},
    KeyPosition{x11(KEY_RIGHT), 124},
    KeyPosition{x11(KEY_DOWN), 125},
    KeyPosition{x11(KEY_UP), 126},
};

// Unlike KeyPosition, several rows may share one keyCode (Qt::Key_1 and Qt::Key_Exclam are both
// 18), so this table is only ever read from Qt key to key code.
struct QtKeyPosition {
    int qtKey;
    std::uint32_t keyCode;
};

// For events that carry no scan code: the Qt key of each position on a US layout, shifted
// symbols included, so a synthesised "!" lands on the 1 key as a real one would.
constexpr std::array qtKeyPositions{
    QtKeyPosition{Qt::Key_A, 0},
    QtKeyPosition{Qt::Key_S, 1},
    QtKeyPosition{Qt::Key_D, 2},
    QtKeyPosition{Qt::Key_F, 3},
    QtKeyPosition{Qt::Key_H, 4},
    QtKeyPosition{Qt::Key_G, 5},
    QtKeyPosition{Qt::Key_Z, 6},
    QtKeyPosition{Qt::Key_X, 7},
    QtKeyPosition{Qt::Key_C, 8},
    QtKeyPosition{Qt::Key_V, 9},
    QtKeyPosition{Qt::Key_B, 11},
    QtKeyPosition{Qt::Key_Q, 12},
    QtKeyPosition{Qt::Key_W, 13},
    QtKeyPosition{Qt::Key_E, 14},
    QtKeyPosition{Qt::Key_R, 15},
    QtKeyPosition{Qt::Key_Y, 16},
    QtKeyPosition{Qt::Key_T, 17},
    QtKeyPosition{Qt::Key_1, 18},
    QtKeyPosition{Qt::Key_Exclam, 18},
    QtKeyPosition{Qt::Key_2, 19},
    QtKeyPosition{Qt::Key_At, 19},
    QtKeyPosition{Qt::Key_3, 20},
    QtKeyPosition{Qt::Key_NumberSign, 20},
    QtKeyPosition{Qt::Key_4, 21},
    QtKeyPosition{Qt::Key_Dollar, 21},
    QtKeyPosition{Qt::Key_6, 22},
    QtKeyPosition{Qt::Key_AsciiCircum, 22},
    QtKeyPosition{Qt::Key_5, 23},
    QtKeyPosition{Qt::Key_Percent, 23},
    QtKeyPosition{Qt::Key_Equal, 24},
    QtKeyPosition{Qt::Key_Plus, 24},
    QtKeyPosition{Qt::Key_9, 25},
    QtKeyPosition{Qt::Key_ParenLeft, 25},
    QtKeyPosition{Qt::Key_7, 26},
    QtKeyPosition{Qt::Key_Ampersand, 26},
    QtKeyPosition{Qt::Key_Minus, 27},
    QtKeyPosition{Qt::Key_Underscore, 27},
    QtKeyPosition{Qt::Key_8, 28},
    QtKeyPosition{Qt::Key_Asterisk, 28},
    QtKeyPosition{Qt::Key_0, 29},
    QtKeyPosition{Qt::Key_ParenRight, 29},
    QtKeyPosition{Qt::Key_BracketRight, 30},
    QtKeyPosition{Qt::Key_BraceRight, 30},
    QtKeyPosition{Qt::Key_O, 31},
    QtKeyPosition{Qt::Key_U, 32},
    QtKeyPosition{Qt::Key_BracketLeft, 33},
    QtKeyPosition{Qt::Key_BraceLeft, 33},
    QtKeyPosition{Qt::Key_I, 34},
    QtKeyPosition{Qt::Key_P, 35},
    QtKeyPosition{Qt::Key_Return, 36},
    QtKeyPosition{Qt::Key_L, 37},
    QtKeyPosition{Qt::Key_J, 38},
    QtKeyPosition{Qt::Key_Apostrophe, 39},
    QtKeyPosition{Qt::Key_QuoteDbl, 39},
    QtKeyPosition{Qt::Key_K, 40},
    QtKeyPosition{Qt::Key_Semicolon, 41},
    QtKeyPosition{Qt::Key_Colon, 41},
    QtKeyPosition{Qt::Key_Backslash, 42},
    QtKeyPosition{Qt::Key_Bar, 42},
    QtKeyPosition{Qt::Key_Comma, 43},
    QtKeyPosition{Qt::Key_Less, 43},
    QtKeyPosition{Qt::Key_Slash, 44},
    QtKeyPosition{Qt::Key_Question, 44},
    QtKeyPosition{Qt::Key_N, 45},
    QtKeyPosition{Qt::Key_M, 46},
    QtKeyPosition{Qt::Key_Period, 47},
    QtKeyPosition{Qt::Key_Greater, 47},
    QtKeyPosition{Qt::Key_Tab, 48},
    QtKeyPosition{Qt::Key_Backtab, 48},
    QtKeyPosition{Qt::Key_Space, 49},
    QtKeyPosition{Qt::Key_QuoteLeft, 50},
    QtKeyPosition{Qt::Key_AsciiTilde, 50},
    QtKeyPosition{Qt::Key_Backspace, 51},
    QtKeyPosition{Qt::Key_Escape, 53},
    QtKeyPosition{Qt::Key_Control, 55},
    QtKeyPosition{Qt::Key_Shift, 56},
    QtKeyPosition{Qt::Key_CapsLock, 57},
    QtKeyPosition{Qt::Key_Alt, 58},
    QtKeyPosition{Qt::Key_Meta, 59},
    QtKeyPosition{Qt::Key_F17, 64},
    QtKeyPosition{Qt::Key_NumLock, 71},
    QtKeyPosition{Qt::Key_Clear, 71},
    QtKeyPosition{Qt::Key_VolumeUp, 72},
    QtKeyPosition{Qt::Key_VolumeDown, 73},
    QtKeyPosition{Qt::Key_VolumeMute, 74},
    QtKeyPosition{Qt::Key_Enter, 76},
    QtKeyPosition{Qt::Key_F18, 79},
    QtKeyPosition{Qt::Key_F19, 80},
    QtKeyPosition{Qt::Key_F20, 90},
    QtKeyPosition{Qt::Key_F5, 96},
    QtKeyPosition{Qt::Key_F6, 97},
    QtKeyPosition{Qt::Key_F7, 98},
    QtKeyPosition{Qt::Key_F3, 99},
    QtKeyPosition{Qt::Key_F8, 100},
    QtKeyPosition{Qt::Key_F9, 101},
    QtKeyPosition{Qt::Key_F11, 103},
    QtKeyPosition{Qt::Key_F13, 105},
    QtKeyPosition{Qt::Key_F16, 106},
    QtKeyPosition{Qt::Key_F14, 107},
    QtKeyPosition{Qt::Key_F10, 109},
    QtKeyPosition{Qt::Key_F12, 111},
    QtKeyPosition{Qt::Key_F15, 113},
    QtKeyPosition{Qt::Key_Insert, 114},
    QtKeyPosition{Qt::Key_Help, 114},
    QtKeyPosition{Qt::Key_Home, 115},
    QtKeyPosition{Qt::Key_PageUp, 116},
    QtKeyPosition{Qt::Key_Delete, 117},
    QtKeyPosition{Qt::Key_F4, 118},
    QtKeyPosition{Qt::Key_End, 119},
    QtKeyPosition{Qt::Key_F2, 120},
    QtKeyPosition{Qt::Key_PageDown, 121},
    QtKeyPosition{Qt::Key_F1, 122},
    QtKeyPosition{Qt::Key_Left, 123},
    QtKeyPosition{Qt::Key_Right, 124},
    QtKeyPosition{Qt::Key_Down, 125},
    QtKeyPosition{Qt::Key_Up, 126},
};

// The same Qt keys arriving with the keypad flag come from the numeric pad, a different place.
constexpr std::array qtKeypadPositions{
    QtKeyPosition{Qt::Key_Period, 65},   QtKeyPosition{Qt::Key_Comma, 65},
    QtKeyPosition{Qt::Key_Asterisk, 67}, QtKeyPosition{Qt::Key_Plus, 69},
    QtKeyPosition{Qt::Key_Slash, 75},    QtKeyPosition{Qt::Key_Minus, 78},
    QtKeyPosition{Qt::Key_Equal, 81},    QtKeyPosition{Qt::Key_0, 82},
    QtKeyPosition{Qt::Key_1, 83},        QtKeyPosition{Qt::Key_2, 84},
    QtKeyPosition{Qt::Key_3, 85},        QtKeyPosition{Qt::Key_4, 86},
    QtKeyPosition{Qt::Key_5, 87},        QtKeyPosition{Qt::Key_6, 88},
    QtKeyPosition{Qt::Key_7, 89},        QtKeyPosition{Qt::Key_8, 91},
    QtKeyPosition{Qt::Key_9, 92},
};

// No shortcut accepts a key code of 128 or more; adding the scan code keeps unknown keys
// apart from each other.
constexpr std::uint32_t unknownKeyBase = 1000;

// Linear scan that returns the keyCode of the first row whose Qt key matches. The arrays are small
// and constexpr, so no index is built; it returns nullopt when nothing matches.
template <std::size_t size>
std::optional<std::uint32_t> findQtKey(const std::array<QtKeyPosition, size>& table, int qtKey)
{
    for (const QtKeyPosition& position : table) {
        if (position.qtKey == qtKey)
            return position.keyCode;
    }
    return std::nullopt;
}

// The keypad table wins only when the event carries Qt::KeypadModifier. For example, Qt::Key_5
// gives 87 with the flag and 23 without it. A keypad key absent from the keypad table still falls
// through to the main table: Qt::Key_Enter with the flag is not in qtKeypadPositions, so it
// resolves to 76 from qtKeyPositions.
std::optional<std::uint32_t> keyCodeForQtKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    if (modifiers.testFlag(Qt::KeypadModifier)) {
        if (const auto keypad = findQtKey(qtKeypadPositions, qtKey))
            return keypad;
    }
    return findQtKey(qtKeyPositions, qtKey);
}

} // namespace

// Linear search of keyPositions by X11 keycode. A keycode the table lacks returns nullopt, and
// keyPressFromEvent then turns that into an unknown key code rather than dropping the event.
std::optional<std::uint32_t> keyCodeForX11Keycode(std::uint32_t x11Keycode)
{
    for (const KeyPosition& position : keyPositions) {
        if (position.x11Keycode == x11Keycode)
            return position.keyCode;
    }
    return std::nullopt;
}

// Reverse search for grabbing. It returns the first row with this key code, and nullopt for codes
// the table skips and for every code of 1000 or more that keyPressFromEvent gives unknown keys, so
// such keys can never be grabbed.
std::optional<std::uint32_t> x11KeycodeForKeyCode(std::uint32_t keyCode)
{
    for (const KeyPosition& position : keyPositions) {
        if (position.keyCode == keyCode)
            return position.x11Keycode;
    }
    return std::nullopt;
}

// Each Qt flag is tested on its own and ORed in, so Ctrl+Shift gives command | shift. Flags not
// tested here, such as KeypadModifier, add nothing, so the keypad flag only ever changes the key
// code, never the modifier bits.
std::uint64_t modifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    std::uint64_t bits = 0;
    if (modifiers.testFlag(Qt::ControlModifier))
        bits |= Shortcut::command;
    if (modifiers.testFlag(Qt::MetaModifier))
        bits |= Shortcut::control;
    if (modifiers.testFlag(Qt::AltModifier))
        bits |= Shortcut::option;
    if (modifiers.testFlag(Qt::ShiftModifier))
        bits |= Shortcut::shift;
    return bits;
}

// The scan code decides the path: any nonzero scan code goes only through the X11 table, even when
// that misses, and the Qt key is consulted only when the scan code is 0. So an unknown scan code
// 200 gives 1200, and a scan-code-less event with an unknown Qt key gives exactly 1000.
KeyPress keyPressFromEvent(const QKeyEvent& event)
{
    const std::uint32_t scanCode = event.nativeScanCode();
    std::optional<std::uint32_t> keyCode;
    if (scanCode != 0)
        keyCode = keyCodeForX11Keycode(scanCode);
    else
        keyCode = keyCodeForQtKey(event.key(), event.modifiers());
    // Reached when the chosen table had no row. Adding the scan code keeps two unknown keys from
    // sharing one code, except when both have no scan code.
    if (!keyCode) {
        // Saturate so that a huge scan code cannot wrap around into the usable range.
        const std::uint32_t headroom = std::numeric_limits<std::uint32_t>::max() - unknownKeyBase;
        // Worked example: scanCode 0xFFFFFFFF exceeds headroom (max − 1000), so min picks headroom
        // and the sum is exactly the maximum value instead of wrapping to 999.
        keyCode = unknownKeyBase + std::min(scanCode, headroom);
    }
    return KeyPress{*keyCode, modifiersFromQt(event.modifiers())};
}

} // namespace lumaquill::KeyPositions
