#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace lumaquill {

// How key labels spell modifiers: "Ctrl+Shift+A" on Linux, "⇧⌘A" on a Mac.
enum class KeyNotation { Linux, Mac };

// A key press reduced to what shortcuts look at: the physical key position as a key code
// (0 is the key in the "A" position, 53 Escape, 122 F1) and the raw modifier bits. The platform
// layer turns window-system key events into this value.
struct KeyPress {
    std::uint32_t keyCode = 0;
    std::uint64_t modifiers = 0;
};

// One key combination: a physical key plus modifiers.
//
// Modifier bits are the four below. On Linux, Ctrl sets the command bit, Super the control
// bit, Alt the option bit and Shift the shift bit, so the defaults read Ctrl+Z and Ctrl+F1.
struct Shortcut {
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;
    static constexpr std::uint64_t modifierMask = shift | control | option | command;

    std::uint32_t keyCode = 0;
    std::uint64_t modifiers = 0;

    Shortcut() = default;
    // Keeps only the modifier bits inside modifierMask.
    Shortcut(std::uint32_t keyCode, std::uint64_t modifiers);
    explicit Shortcut(const KeyPress& event);

    // Same key and exactly the same modifiers (after masking the event's).
    bool matches(const KeyPress& event) const;

    // Modifier mask of the classic hot-key API: command 0x100, shift 0x200, option 0x800,
    // control 0x1000.
    std::uint32_t carbonModifiers() const;

    // False for key codes 128 and above, Tab and the modifier keys on their own.
    bool isUsable() const;

    // Usable, and holding control, option or command, or on one of F1–F15.
    bool isGlobalUsable() const;

    // "Ctrl+Shift+A" (Linux) or "⇧⌘A" (Mac); unnamed keys read "按键 117".
    QString label(KeyNotation notation = KeyNotation::Linux) const;

    // The key's name alone ("F1", "Esc", "空格", "按键 117").
    static QString keyName(std::uint32_t keyCode);

    bool operator==(const Shortcut&) const = default;
};

// The validation message for global keys, in the given notation.
QString globalShortcutRuleMessage(KeyNotation notation = KeyNotation::Linux);

} // namespace lumaquill

template <> struct std::hash<lumaquill::Shortcut> {
    std::size_t operator()(const lumaquill::Shortcut& shortcut) const noexcept
    {
        const std::size_t first = std::hash<std::uint32_t>{}(shortcut.keyCode);
        return first ^ (std::hash<std::uint64_t>{}(shortcut.modifiers) + 0x9e3779b97f4a7c15ULL +
                        (first << 6) + (first >> 2));
    }
};
