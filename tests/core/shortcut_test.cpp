/*
 * Pins down Shortcut, a key code plus modifier bits. Its constructors keep only the bits inside
 * modifierMask, and matches compares the key and the masked modifiers exactly. isUsable and
 * isGlobalUsable decide which keys may be assigned. label, keyName and globalShortcutRuleMessage
 * render text in Linux or Mac notation. Local constants name the flag bits and key codes the cases
 * use; capsLock, numericPad and function lie outside the mask, so events carrying them still
 * match.
 */
#include "core/Shortcut.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace lumaquill;

namespace {

// Flag bits outside modifierMask; the cases use them to show that extra event flags are ignored.
constexpr std::uint64_t capsLock = 0x10000;
constexpr std::uint64_t numericPad = 0x200000;
constexpr std::uint64_t function = 0x800000;
// The four modifier bits are taken from Shortcut itself, so the tests follow its definition.
constexpr std::uint64_t shift = Shortcut::shift;
constexpr std::uint64_t control = Shortcut::control;
constexpr std::uint64_t option = Shortcut::option;
constexpr std::uint64_t command = Shortcut::command;

// Key codes shared by several cases; other codes appear inline as plain numbers.
constexpr std::uint32_t keyA = 0;
constexpr std::uint32_t keyS = 1;
constexpr std::uint32_t keyZ = 6;
constexpr std::uint32_t keyF1 = 122;
constexpr std::uint32_t keyF3 = 99;
constexpr std::uint32_t keyEscape = 53;

} // namespace

TEST(Shortcut, ModifierMaskIsTheUnionOfTheFourModifierBits)
{
    // The four bits are 0x20000, 0x40000, 0x80000 and 0x100000, whose union is 0x1E0000 = 1966080.
    EXPECT_EQ(Shortcut::modifierMask, 0x1E0000u);
    EXPECT_EQ(shift, 131072u);
    EXPECT_EQ(control, 262144u);
    EXPECT_EQ(option, 524288u);
    EXPECT_EQ(command, 1048576u);
}

TEST(Shortcut, BothConstructorsDropModifierBitsOutsideTheMask)
{
    const std::uint64_t held = command | shift | capsLock;
    // command | shift | capsLock is 1048576 + 131072 + 65536; masking drops capsLock and leaves
    // 1179648.
    EXPECT_EQ(Shortcut(keyA, held).modifiers, 1179648u);
    EXPECT_EQ(Shortcut(KeyPress{keyA, held}).modifiers, 1179648u);
    // 0xFFFF lies wholly below the lowest mask bit 0x20000, so together with function and
    // numericPad every bit is dropped and 0 remains.
    EXPECT_EQ(Shortcut(KeyPress{keyF1, function | numericPad | 0xFFFF}).modifiers, 0u);
    // All-ones modifiers collapse to exactly modifierMask, and the largest 32-bit key code is kept
    // unchanged.
    EXPECT_EQ(Shortcut(KeyPress{4294967295u, ~std::uint64_t{0}}),
              Shortcut(4294967295u, Shortcut::modifierMask));
}

TEST(Shortcut, MatchesOnlyTheSameKeyWithExactlyTheSameModifiers)
{
    struct Case {
        const char* name;
        Shortcut shortcut;
        KeyPress event;
        bool matches;
    };
    const Case cases[] = {
        {"same key, same modifiers", Shortcut(keyZ, command), {keyZ, command}, true},
        {"caps lock on as well", Shortcut(keyZ, command), {keyZ, command | capsLock}, true},
        {"fn and numeric pad flags", Shortcut(keyF1, 0), {keyF1, function | numericPad}, true},
        {"one modifier more", Shortcut(keyZ, command), {keyZ, command | shift}, false},
        {"one modifier less", Shortcut(keyZ, command | shift), {keyZ, command}, false},
        {"shift-F1 against F1", Shortcut(keyF1, 0), {keyF1, shift}, false},
        {"a different key", Shortcut(keyZ, command), {keyA, command}, false},
        {"a different modifier", Shortcut(keyZ, command), {keyZ, control}, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.shortcut.matches(testCase.event), testCase.matches);
    }
}

TEST(Shortcut, StoredModifierBitsOutsideTheMaskMatchNoEvent)
{
    // The fields are set directly, bypassing the constructors' masking, so capsLock stays stored.
    // Events have capsLock ignored, as the matching cases show, so command | capsLock is seen as
    // command and never equals the stored value.
    Shortcut stored;
    stored.keyCode = keyS;
    stored.modifiers = command | capsLock;
    EXPECT_FALSE(stored.matches({keyS, command}));
    EXPECT_FALSE(stored.matches({keyS, command | capsLock}));
}

TEST(Shortcut, CarbonModifiersTranslateEachBit)
{
    struct Case {
        std::uint64_t modifiers;
        std::uint32_t carbon;
    };
    const Case cases[] = {
        {0, 0},
        {command, 0x100},
        {shift, 0x200},
        {option, 0x800},
        {control, 0x1000},
        {command | shift, 0x300},
        {Shortcut::modifierMask, 0x1B00},
    };
    // Each modifier maps to its own value (command 0x100, shift 0x200, option 0x800, control
    // 0x1000), so the full mask gives their sum, 0x1B00.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.modifiers);
        EXPECT_EQ(Shortcut(keyA, testCase.modifiers).carbonModifiers(), testCase.carbon);
    }
}

TEST(Shortcut, TabModifierKeysAndCodesFrom128OnAreUnusableWhateverTheModifiers)
{
    for (std::uint32_t keyCode :
         {48u, 54u, 55u, 56u, 57u, 58u, 59u, 60u, 61u, 62u, 63u, 128u, 200u, 4294967295u}) {
        SCOPED_TRACE(keyCode);
        EXPECT_FALSE(Shortcut(keyCode, 0).isUsable());
        EXPECT_FALSE(Shortcut(keyCode, command | option).isUsable());
        EXPECT_FALSE(Shortcut(keyCode, command | option).isGlobalUsable());
    }
}

TEST(Shortcut, OrdinaryKeysAreUsableWithoutModifiers)
{
    // Escape, Delete, Return, Space, Forward Delete, A, the key just below Tab and the last code.
    for (std::uint32_t keyCode : {53u, 51u, 36u, 49u, 117u, 0u, 47u, 64u, 127u}) {
        SCOPED_TRACE(keyCode);
        // No modifiers are needed for local use; 127 passing while 128 fails above puts the
        // cut-off exactly at 128.
        EXPECT_TRUE(Shortcut(keyCode, 0).isUsable());
    }
}

TEST(Shortcut, GlobalUseNeedsControlOptionCommandOrAFunctionKey)
{
    struct Case {
        const char* name;
        Shortcut shortcut;
        bool globalUsable;
    };
    // Global use needs control, option or command, or a key such as 122, 105, 113 or 96 alone or
    // with shift. Shift by itself does not count, code 106 alone is refused, and Tab (48) stays
    // refused even with command.
    const Case cases[] = {
        {"S with shift only", Shortcut(keyS, shift), false},
        {"S with option", Shortcut(keyS, option), true},
        {"S with control", Shortcut(keyS, control), true},
        {"S with command and shift", Shortcut(keyS, command | shift), true},
        {"F1 alone", Shortcut(keyF1, 0), true},
        {"F13 alone", Shortcut(105, 0), true},
        {"F15 alone", Shortcut(113, 0), true},
        {"shift-F5", Shortcut(96, shift), true},
        {"F16 alone", Shortcut(106, 0), false},
        {"Escape alone", Shortcut(keyEscape, 0), false},
        {"Tab with command", Shortcut(48, command), false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(testCase.shortcut.isGlobalUsable(), testCase.globalUsable);
    }
}

TEST(Shortcut, LabelsInBothNotations)
{
    struct Case {
        Shortcut shortcut;
        const char* linuxLabel;
        const char* macLabel;
    };
    // Linux notation writes command as Ctrl, control as Super and option as Alt, in the order
    // Ctrl, Alt, Shift, Super; Mac notation orders the symbols ⌃⌥⇧⌘. Keys without a name fall back
    // to a fixed prefix plus the decimal code, as with 117 and 4294967295.
    const Case cases[] = {
        {Shortcut(keyA, Shortcut::modifierMask), "Ctrl+Alt+Shift+Super+A", "⌃⌥⇧⌘A"},
        {Shortcut(keyF1, command), "Ctrl+F1", "⌘F1"},
        {Shortcut(keyF3, shift), "Shift+F3", "⇧F3"},
        {Shortcut(keyF1, command | control), "Ctrl+Super+F1", "⌃⌘F1"},
        {Shortcut(keyA, command | shift), "Ctrl+Shift+A", "⇧⌘A"},
        {Shortcut(keyZ, option | shift), "Alt+Shift+Z", "⌥⇧Z"},
        {Shortcut(29, 0), "0", "0"},
        {Shortcut(27, 0), "−", "−"},
        {Shortcut(49, 0), "空格", "空格"},
        {Shortcut(117, 0), "按键 117", "按键 117"},
        {Shortcut(106, control), "Super+按键 106", "⌃按键 106"},
        {Shortcut(keyEscape, 0), "Esc", "Esc"},
        {Shortcut(36, 0), "↩", "↩"},
        {Shortcut(51, 0), "⌫", "⌫"},
        {Shortcut(76, 0), "⌤", "⌤"},
        {Shortcut(42, 0), "\\", "\\"},
        {Shortcut(50, 0), "`", "`"},
        {Shortcut(123, 0), "←", "←"},
        {Shortcut(124, 0), "→", "→"},
        {Shortcut(125, 0), "↓", "↓"},
        {Shortcut(126, 0), "↑", "↑"},
        {Shortcut(113, 0), "F15", "F15"},
        {Shortcut(22, 0), "6", "6"},
        {Shortcut(23, 0), "5", "5"},
        {Shortcut(4294967295u, 0), "按键 4294967295", "按键 4294967295"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.linuxLabel);
        // label() with no argument must equal the Linux notation.
        EXPECT_EQ(testCase.shortcut.label(), QString::fromUtf8(testCase.linuxLabel));
        EXPECT_EQ(testCase.shortcut.label(KeyNotation::Linux),
                  QString::fromUtf8(testCase.linuxLabel));
        EXPECT_EQ(testCase.shortcut.label(KeyNotation::Mac), QString::fromUtf8(testCase.macLabel));
    }
}

TEST(Shortcut, MinusIsTheSingleMinusSignCharacter)
{
    const QString name = Shortcut::keyName(27);
    // Exactly one character, U+2212, and not the ASCII hyphen-minus.
    ASSERT_EQ(name.size(), 1);
    EXPECT_EQ(name.at(0).unicode(), 0x2212);
}

TEST(Shortcut, FiftySixKeysAndFifteenFunctionKeysHaveNames)
{
    int named = 0;
    int functionKeys = 0;
    // Scans codes 0 to 255. A name equal to the fallback prefix plus the code counts as unnamed,
    // one starting with F and a digit counts as a function key, and anything else counts as a
    // named key.
    for (std::uint32_t keyCode = 0; keyCode < 256; ++keyCode) {
        const QString name = Shortcut::keyName(keyCode);
        if (name == QStringLiteral("按键 ") + QString::number(keyCode))
            continue;
        if (name.size() >= 2 && name.startsWith(QLatin1Char('F')) && name.at(1).isDigit())
            ++functionKeys;
        else
            ++named;
    }
    EXPECT_EQ(named, 56);
    EXPECT_EQ(functionKeys, 15);
}

TEST(Shortcut, UnnamedKeysIncludeHomeEndPagingHelpKeyTenAndF16ToF20)
{
    for (std::uint32_t keyCode :
         {10u, 115u, 119u, 116u, 121u, 117u, 114u, 106u, 64u, 79u, 80u, 90u, 65u, 82u}) {
        SCOPED_TRACE(keyCode);
        EXPECT_EQ(Shortcut::keyName(keyCode), QStringLiteral("按键 ") + QString::number(keyCode));
    }
}

TEST(Shortcut, GlobalRuleMessageQuotesModifiersInTheNotation)
{
    // Both messages name the same three modifiers (command, option and control), each written in
    // its own notation.
    EXPECT_EQ(globalShortcutRuleMessage(),
              QStringLiteral("全局快捷键请包含 Ctrl、Alt、Super，或使用 F1–F15。"));
    EXPECT_EQ(globalShortcutRuleMessage(KeyNotation::Mac),
              QStringLiteral("全局快捷键请包含 ⌘、⌃、⌥，或使用 F1–F15。"));
}

TEST(Shortcut, EqualityAndHashingSeeBothFields)
{
    // Shortcut must be usable as an unordered_set key, so it needs std::hash; the two F1 entries
    // differ only in modifiers and must stay separate.
    std::unordered_set<Shortcut> set{Shortcut(keyF1, 0), Shortcut(keyF1, shift),
                                     Shortcut(keyF3, 0)};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(Shortcut(keyF1, shift)));
    EXPECT_FALSE(set.contains(Shortcut(keyF3, shift)));
    // The KeyPress constructor masks capsLock away, so this compares equal to a bare F1.
    EXPECT_EQ(Shortcut(keyF1, 0), Shortcut(KeyPress{keyF1, capsLock}));
    EXPECT_NE(Shortcut(keyF1, 0), Shortcut(keyF3, 0));
}
