/*
 * Turns a key code and modifier bits into a shortcut that matches key presses, decides whether it
 * may be bound at all or system-wide, and renders it as text. The constructors mask the modifiers
 * with modifierMask, and matches masks the event the same way, so both sides compare the same
 * bits. isGlobalUsable builds on isUsable and the function-key table. label joins the modifier
 * text for the chosen notation with keyName, which tries function keys, then named keys, then a
 * numbered fallback.
 */
#include "Shortcut.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace lumaquill {

namespace {

// Tab moves the focus in the recorder; the rest are modifier keys on their own.
constexpr std::array<std::uint32_t, 11> unusableKeyCodes{48, 54, 55, 56, 57, 58,
                                                         59, 60, 61, 62, 63};

// Every code from 128 upwards is refused outright, so the list above only needs codes below it.
constexpr std::uint32_t firstUnusableKeyCode = 128;

// Control, option or command: what makes a non-function key safe to take system-wide.
constexpr std::uint64_t globalModifierMask =
    Shortcut::control | Shortcut::option | Shortcut::command;

// Built once on first use; a function-local static is initialised safely on any thread.
const QHash<std::uint32_t, QString>& functionKeys()
{
    // Serves twice: a key found here may be bound system-wide without a modifier, and keyName
    // looks here first for its name.
    static const QHash<std::uint32_t, QString> table{
        {122, QStringLiteral("F1")},  {120, QStringLiteral("F2")},  {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")},  {96, QStringLiteral("F5")},   {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},   {100, QStringLiteral("F8")},  {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")}, {103, QStringLiteral("F11")}, {111, QStringLiteral("F12")},
        {105, QStringLiteral("F13")}, {107, QStringLiteral("F14")}, {113, QStringLiteral("F15")},
    };
    return table;
}

// Keys are named after their place on a US keyboard, whatever layout is active.
const QHash<std::uint32_t, QString>& keyNames()
{
    static const QHash<std::uint32_t, QString> table{
        {0, QStringLiteral("A")},      {1, QStringLiteral("S")},
        {2, QStringLiteral("D")},      {3, QStringLiteral("F")},
        {4, QStringLiteral("H")},      {5, QStringLiteral("G")},
        {6, QStringLiteral("Z")},      {7, QStringLiteral("X")},
        {8, QStringLiteral("C")},      {9, QStringLiteral("V")},
        {11, QStringLiteral("B")},     {12, QStringLiteral("Q")},
        {13, QStringLiteral("W")},     {14, QStringLiteral("E")},
        {15, QStringLiteral("R")},     {16, QStringLiteral("Y")},
        {17, QStringLiteral("T")},     {18, QStringLiteral("1")},
        {19, QStringLiteral("2")},     {20, QStringLiteral("3")},
        {21, QStringLiteral("4")},     {22, QStringLiteral("6")},
        {23, QStringLiteral("5")},     {24, QStringLiteral("=")},
        {25, QStringLiteral("9")},     {26, QStringLiteral("7")},
        {27, QString(QChar(0x2212))}, // minus sign, so it is not read as a separator
        {28, QStringLiteral("8")},     {29, QStringLiteral("0")},
        {30, QStringLiteral("]")},     {31, QStringLiteral("O")},
        {32, QStringLiteral("U")},     {33, QStringLiteral("[")},
        {34, QStringLiteral("I")},     {35, QStringLiteral("P")},
        {36, QString(QChar(0x21A9))}, // Return
        {37, QStringLiteral("L")},     {38, QStringLiteral("J")},
        {39, QStringLiteral("'")},     {40, QStringLiteral("K")},
        {41, QStringLiteral(";")},     {42, QStringLiteral("\\")},
        {43, QStringLiteral(",")},     {44, QStringLiteral("/")},
        {45, QStringLiteral("N")},     {46, QStringLiteral("M")},
        {47, QStringLiteral(".")},     {49, QStringLiteral("空格")},
        {50, QStringLiteral("`")},     {51, QString(QChar(0x232B))}, // Backspace
        {53, QStringLiteral("Esc")},   {76, QString(QChar(0x2324))}, // Enter on the numeric pad
        {123, QString(QChar(0x2190))}, {124, QString(QChar(0x2192))},
        {125, QString(QChar(0x2193))}, {126, QString(QChar(0x2191))},
    };
    return table;
}

// The symbols always come in the fixed order control, option, shift, command, whatever order the
// bits were set in; an empty modifier set gives an empty string.
QString macModifierSymbols(std::uint64_t modifiers)
{
    QString symbols;
    if (modifiers & Shortcut::control)
        symbols += QChar(0x2303);
    if (modifiers & Shortcut::option)
        symbols += QChar(0x2325);
    if (modifiers & Shortcut::shift)
        symbols += QChar(0x21E7);
    if (modifiers & Shortcut::command)
        symbols += QChar(0x2318);
    return symbols;
}

// Ctrl is the command bit and Super the control bit, so Ctrl+Z reads as Linux users expect.
QString linuxModifierPrefix(std::uint64_t modifiers)
{
    QString prefix;
    if (modifiers & Shortcut::command)
        prefix += QStringLiteral("Ctrl+");
    if (modifiers & Shortcut::option)
        prefix += QStringLiteral("Alt+");
    if (modifiers & Shortcut::shift)
        prefix += QStringLiteral("Shift+");
    if (modifiers & Shortcut::control)
        prefix += QStringLiteral("Super+");
    return prefix;
}

} // namespace

// Bits outside modifierMask are dropped here, so a shortcut built from a press keeps only the bits
// that matches compares.
Shortcut::Shortcut(std::uint32_t keyCode, std::uint64_t modifiers)
    : keyCode(keyCode), modifiers(modifiers & modifierMask)
{
}

Shortcut::Shortcut(const KeyPress& event) : Shortcut(event.keyCode, event.modifiers) {}

bool Shortcut::matches(const KeyPress& event) const
{
    // Equality rather than containment: a shortcut with command alone does not fire on
    // command+shift with the same key.
    return event.keyCode == keyCode && (event.modifiers & modifierMask) == modifiers;
}

// Each modifier adds one fixed bit and the rest add nothing; command plus shift gives 0x100 |
// 0x200 = 0x300.
std::uint32_t Shortcut::carbonModifiers() const
{
    std::uint32_t carbon = 0;
    if (modifiers & command)
        carbon |= 0x100;
    if (modifiers & shift)
        carbon |= 0x200;
    if (modifiers & option)
        carbon |= 0x800;
    if (modifiers & control)
        carbon |= 0x1000;
    return carbon;
}

// Code 48 is in the list and refused; code 127 is below the limit and not listed, so it is
// accepted.
bool Shortcut::isUsable() const
{
    if (keyCode >= firstUnusableKeyCode)
        return false;
    return std::find(unusableKeyCodes.begin(), unusableKeyCodes.end(), keyCode) ==
           unusableKeyCodes.end();
}

bool Shortcut::isGlobalUsable() const
{
    if (!isUsable())
        return false;
    // F1 (122) with no modifiers passes through the table; Z (6) with shift alone fails, because
    // shift is not in the global mask.
    return (modifiers & globalModifierMask) != 0 || functionKeys().contains(keyCode);
}

QString Shortcut::label(KeyNotation notation) const
{
    const QString modifierText = notation == KeyNotation::Mac ? macModifierSymbols(modifiers)
                                                              : linuxModifierPrefix(modifiers);
    // Mac symbols are joined to the key name with no separator, while the Linux prefix ends in
    // "+"; command plus shift on code 6 reads "Ctrl+Shift+Z" in the Linux notation.
    return modifierText + keyName(keyCode);
}

QString Shortcut::keyName(std::uint32_t keyCode)
{
    if (const auto function = functionKeys().constFind(keyCode);
        function != functionKeys().constEnd())
        return *function;
    if (const auto named = keyNames().constFind(keyCode); named != keyNames().constEnd())
        return *named;
    // Any code in neither table still gets a label, so code 200 reads "按键 200".
    return QStringLiteral("按键 ") + QString::number(keyCode);
}

// validate throws this text when a global action fails isGlobalUsable, so it has to describe the
// rule checked there: a control, option or command bit, or a function key.
QString globalShortcutRuleMessage(KeyNotation notation)
{
    return notation == KeyNotation::Mac
               ? QStringLiteral("全局快捷键请包含 ⌘、⌃、⌥，或使用 F1–F15。")
               : QStringLiteral("全局快捷键请包含 Ctrl、Alt、Super，或使用 F1–F15。");
}

} // namespace lumaquill
