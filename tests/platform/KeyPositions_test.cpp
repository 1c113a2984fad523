/*
 * Checks the two-way mapping between X11 keycodes and the program's key codes, the translation of
 * Qt modifier flags into Shortcut bits, and the turning of a QKeyEvent into a KeyPress. A
 * hand-written table is checked key by key in both directions. Sweeps over every key code below
 * 128 and every X11 keycode below 256 then prove that the mapping has no duplicates and
 * round-trips. Separate lists cover the keys that must have a position and the codes that must
 * not. Event cases cover both paths: one with a real scan code, where the position decides, and
 * one with a zero scan code, where the Qt key and the keypad flag decide.
 */
#include "platform/KeyPositions.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace lumaquill;

namespace {

struct KeyCase {
    const char* name;
    std::uint32_t x11Keycode; // evdev code from linux/input-event-codes.h plus 8
    std::uint32_t keyCode;
};

// GoogleTest calls this overload when it prints a parameter, so a failing case is shown by its
// name instead of as raw struct bytes.
void PrintTo(const KeyCase& entry, std::ostream* out)
{
    *out << entry.name;
}

// Written out by hand from the kernel's numbering, not computed, so a wrong row in the
// product's table cannot hide behind the same arithmetic.
const std::vector<KeyCase> knownKeys{
    {"A", 38, 0},
    {"S", 39, 1},
    {"D", 40, 2},
    {"Z", 52, 6},
    {"C", 54, 8},
    {"V", 55, 9},
    {"ISO key beside left Shift", 94, 10},
    {"Q", 24, 12},
    {"1", 10, 18},
    {"6", 15, 22},
    {"5", 14, 23},
    {"equals", 21, 24},
    {"minus", 20, 27},
    {"0", 19, 29},
    {"right bracket", 35, 30},
    {"Return", 36, 36},
    {"quote", 48, 39},
    {"backslash", 51, 42},
    {"period", 60, 47},
    {"Tab", 23, 48},
    {"Space", 65, 49},
    {"grave", 49, 50},
    {"Backspace", 22, 51},
    {"Escape", 9, 53},
    {"right Ctrl", 105, 54},
    {"left Ctrl", 37, 55},
    {"left Shift", 50, 56},
    {"Caps Lock", 66, 57},
    {"left Alt", 64, 58},
    {"left Super", 133, 59},
    {"right Shift", 62, 60},
    {"right Alt", 108, 61},
    {"right Super", 134, 62},
    {"F17", 195, 64},
    {"keypad decimal", 91, 65},
    {"keypad multiply", 63, 67},
    {"keypad plus", 86, 69},
    {"Num Lock", 77, 71},
    {"keypad divide", 106, 75},
    {"keypad Enter", 104, 76},
    {"keypad minus", 82, 78},
    {"F18", 196, 79},
    {"F19", 197, 80},
    {"keypad equals", 125, 81},
    {"keypad 0", 90, 82},
    {"keypad 7", 79, 89},
    {"F20", 198, 90},
    {"keypad 8", 80, 91},
    {"keypad 9", 81, 92},
    {"F5", 71, 96},
    {"F3", 69, 99},
    {"F11", 95, 103},
    {"F13", 191, 105},
    {"F16", 194, 106},
    {"F14", 192, 107},
    {"F10", 76, 109},
    {"F12", 96, 111},
    {"F15", 193, 113},
    {"Insert", 118, 114},
    {"Home", 110, 115},
    {"Page Up", 112, 116},
    {"Delete", 119, 117},
    {"F4", 70, 118},
    {"End", 115, 119},
    {"F2", 68, 120},
    {"Page Down", 117, 121},
    {"F1", 67, 122},
    {"left arrow", 113, 123},
    {"right arrow", 114, 124},
    {"down arrow", 116, 125},
    {"up arrow", 111, 126},
};

// Empty fixture; each row of knownKeys becomes its own test through the instantiation below, so
// one wrong row fails alone.
class KnownKey : public ::testing::TestWithParam<KeyCase> {};

} // namespace

TEST_P(KnownKey, MapsBothWays)
{
    const KeyCase& key = GetParam();
    // Both directions are checked, because a table that is right one way can still send a
    // different code back the other way.
    EXPECT_EQ(KeyPositions::keyCodeForX11Keycode(key.x11Keycode), key.keyCode) << key.name;
    EXPECT_EQ(KeyPositions::x11KeycodeForKeyCode(key.keyCode), key.x11Keycode) << key.name;
}

INSTANTIATE_TEST_SUITE_P(KeyPositions, KnownKey, ::testing::ValuesIn(knownKeys));

TEST(KeyPositions, EveryMappedKeyRoundTrips)
{
    // Collects the X11 codes already seen; insert's second member is false on a repeat, which
    // flags two key codes landing on the same key.
    std::set<std::uint32_t> seenX11Keycodes;
    for (std::uint32_t keyCode = 0; keyCode < 128; ++keyCode) {
        const auto x11Keycode = KeyPositions::x11KeycodeForKeyCode(keyCode);
        // Key codes with no physical key return an empty optional and are skipped, not counted as
        // failures.
        if (!x11Keycode)
            continue;
        EXPECT_TRUE(seenX11Keycodes.insert(*x11Keycode).second)
            << "two key codes share X11 keycode " << *x11Keycode;
        // X11 keycodes are evdev codes plus 8, so nothing below 8 is valid, and the core protocol
        // keeps them within 8 to 255.
        EXPECT_GE(*x11Keycode, 8u);
        EXPECT_LE(*x11Keycode, 255u);
        EXPECT_EQ(KeyPositions::keyCodeForX11Keycode(*x11Keycode), keyCode);
    }
    // The second sweep starts from the X11 side, which catches an X11 code that maps to a key code
    // whose reverse mapping points elsewhere.
    for (std::uint32_t x11Keycode = 0; x11Keycode < 256; ++x11Keycode) {
        if (const auto keyCode = KeyPositions::keyCodeForX11Keycode(x11Keycode)) {
            EXPECT_EQ(KeyPositions::x11KeycodeForKeyCode(*keyCode), x11Keycode);
        }
    }
}

TEST(KeyPositions, EveryNamedAndUnnamedShortcutKeyHasAPhysicalKey)
{
    const std::vector<std::uint32_t> named{
        // Letters, digits, punctuation and special keys with a name.
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 31, 32, 34, 35, 37, 38, 40, 45,
        46, 18, 19, 20, 21, 22, 23, 25, 26, 28, 29, 24, 27, 30, 33, 36, 39, 41, 42, 43, 44, 47, 49,
        50, 51, 53, 76, 123, 124, 125, 126,
        // F1 to F15.
        122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};
    const std::vector<std::uint32_t> unnamed{10,  65,  67,  69,  71,  75, 78, 81, 82,  83,
                                             84,  85,  86,  87,  88,  89, 91, 92, 114, 115,
                                             116, 117, 119, 121, 106, 64, 79, 80, 90};
    // Guards the list itself: 56 named keys plus F1 to F15 gives 71, so a dropped or doubled entry
    // fails here instead of quietly shrinking the coverage.
    ASSERT_EQ(named.size(), 56u + 15u);
    for (std::uint32_t keyCode : named)
        EXPECT_TRUE(KeyPositions::x11KeycodeForKeyCode(keyCode)) << "named key " << keyCode;
    for (std::uint32_t keyCode : unnamed)
        EXPECT_TRUE(KeyPositions::x11KeycodeForKeyCode(keyCode)) << "unnamed key " << keyCode;
}

TEST(KeyPositions, KeyCodesWithoutAKeyHaveNoX11Keycode)
{
    // 127 and the codes at or above 128 lie outside the range that the round-trip sweep covers;
    // the rest are codes inside it that must stay unmapped.
    for (std::uint32_t keyCode : {52u, 63u, 66u, 68u, 70u, 77u, 108u, 127u, 128u, 1000u})
        EXPECT_FALSE(KeyPositions::x11KeycodeForKeyCode(keyCode)) << keyCode;
    // 0 and 7 fall below the X11 minimum of 8; 255 and 100000 are codes with no entry.
    for (std::uint32_t x11Keycode : {0u, 7u, 255u, 100000u})
        EXPECT_FALSE(KeyPositions::keyCodeForX11Keycode(x11Keycode)) << x11Keycode;
}

TEST(KeyPositions, ModifiersFollowTheLinuxConvention)
{
    struct Case {
        Qt::KeyboardModifiers qt;
        std::uint64_t bits;
    };
    // Qt's Control maps to the command bit and Meta to the control bit. The keypad and
    // group-switch flags carry no bit, so Keypad plus Alt gives option alone.
    const std::vector<Case> cases{
        {Qt::NoModifier, 0},
        {Qt::ControlModifier, Shortcut::command},
        {Qt::MetaModifier, Shortcut::control},
        {Qt::AltModifier, Shortcut::option},
        {Qt::ShiftModifier, Shortcut::shift},
        {Qt::ControlModifier | Qt::ShiftModifier, Shortcut::command | Shortcut::shift},
        {Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier,
         Shortcut::modifierMask},
        {Qt::KeypadModifier, 0},
        {Qt::GroupSwitchModifier, 0},
        {Qt::KeypadModifier | Qt::AltModifier, Shortcut::option},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyPositions::modifiersFromQt(c.qt), c.bits) << c.qt.toInt();
}

namespace {

struct EventCase {
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode;
    std::uint32_t keyCode;
    std::uint64_t modifierBits;
};

void PrintTo(const EventCase& entry, std::ostream* out)
{
    *out << entry.name;
}

// A nonzero scan code wins over the Qt key: scan code 38 with Key_Q still gives 0, the A position.
// With scan code 0, the key code comes from the Qt key, and the keypad flag splits Key_6 into 22
// or 88 and Key_Minus into 27 or 78. Unmapped input gets a code outside the swept range: 1000 with
// no scan code, and 1250 for scan code 250. The all-ones scan code must come back unchanged rather
// than as any mapped code.
const std::vector<EventCase> events{
    {"Ctrl+F1 from X11", Qt::Key_F1, Qt::ControlModifier, 67, 122, Shortcut::command},
    {"the A position under AZERTY still reads as A", Qt::Key_Q, Qt::NoModifier, 38, 0, 0},
    {"Shift+S with the shifted letter", Qt::Key_S, Qt::ShiftModifier, 39, 1, Shortcut::shift},
    {"keypad Enter from X11", Qt::Key_Enter, Qt::KeypadModifier, 104, 76, 0},
    {"Super+Delete from X11", Qt::Key_Delete, Qt::MetaModifier, 119, 117, Shortcut::control},
    {"synthetic Escape", Qt::Key_Escape, Qt::NoModifier, 0, 53, 0},
    {"synthetic Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, 0, 6, Shortcut::command},
    {"synthetic Return", Qt::Key_Return, Qt::NoModifier, 0, 36, 0},
    {"synthetic Enter", Qt::Key_Enter, Qt::KeypadModifier, 0, 76, 0},
    {"synthetic Backspace", Qt::Key_Backspace, Qt::NoModifier, 0, 51, 0},
    {"synthetic Space", Qt::Key_Space, Qt::NoModifier, 0, 49, 0},
    {"synthetic Tab", Qt::Key_Tab, Qt::NoModifier, 0, 48, 0},
    {"synthetic Shift+F3", Qt::Key_F3, Qt::ShiftModifier, 0, 99, Shortcut::shift},
    {"synthetic F16", Qt::Key_F16, Qt::NoModifier, 0, 106, 0},
    {"synthetic up arrow", Qt::Key_Up, Qt::KeypadModifier, 0, 126, 0},
    {"synthetic Page Down", Qt::Key_PageDown, Qt::NoModifier, 0, 121, 0},
    {"synthetic forward Delete", Qt::Key_Delete, Qt::NoModifier, 0, 117, 0},
    {"synthetic digit 6", Qt::Key_6, Qt::NoModifier, 0, 22, 0},
    {"synthetic keypad 6", Qt::Key_6, Qt::KeypadModifier, 0, 88, 0},
    {"synthetic keypad minus", Qt::Key_Minus, Qt::KeypadModifier, 0, 78, 0},
    {"synthetic minus", Qt::Key_Minus, Qt::NoModifier, 0, 27, 0},
    {"synthetic shifted 1", Qt::Key_Exclam, Qt::ShiftModifier, 0, 18, Shortcut::shift},
    {"synthetic comma", Qt::Key_Comma, Qt::NoModifier, 0, 43, 0},
    {"synthetic grave", Qt::Key_QuoteLeft, Qt::NoModifier, 0, 50, 0},
    {"unknown synthetic key", Qt::Key_unknown, Qt::NoModifier, 0, 1000, 0},
    {"unknown X11 keycode", Qt::Key_unknown, Qt::NoModifier, 250, 1250, 0},
    {"huge scan code stays unusable", Qt::Key_unknown, Qt::NoModifier, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
};

class KeyEventCase : public ::testing::TestWithParam<EventCase> {};

} // namespace

TEST_P(KeyEventCase, BecomesTheKeyPressOfItsPosition)
{
    const EventCase& c = GetParam();
    // The arguments after the modifiers are the native scan code, the native virtual key and the
    // native modifiers, followed by empty text; only the scan code varies between cases.
    const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0, QString());
    const KeyPress press = KeyPositions::keyPressFromEvent(event);
    EXPECT_EQ(press.keyCode, c.keyCode) << c.name;
    EXPECT_EQ(press.modifiers, c.modifierBits) << c.name;
}

INSTANTIATE_TEST_SUITE_P(KeyPositions, KeyEventCase, ::testing::ValuesIn(events));
