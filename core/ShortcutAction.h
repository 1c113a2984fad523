#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace lumaquill {

// The ten actions a user can bind to a key combination.
enum class ShortcutAction {
    capture,
    quickCapture,
    pin,
    togglePins,
    copy,
    save,
    cancel,
    undo,
    redo,
    resetZoom,
};

inline constexpr std::array<ShortcutAction, 10> allShortcutActions{
    ShortcutAction::capture,    ShortcutAction::quickCapture, ShortcutAction::pin,
    ShortcutAction::togglePins, ShortcutAction::copy,         ShortcutAction::save,
    ShortcutAction::cancel,     ShortcutAction::undo,         ShortcutAction::redo,
    ShortcutAction::resetZoom};

// System-wide hot keys, in registration order (hot-key ids 1 to 4).
inline constexpr std::array<ShortcutAction, 4> globalActions{
    ShortcutAction::capture, ShortcutAction::quickCapture, ShortcutAction::pin,
    ShortcutAction::togglePins};

// Keys of the capture editor.
inline constexpr std::array<ShortcutAction, 6> editorActions{
    ShortcutAction::copy,   ShortcutAction::save, ShortcutAction::pin,
    ShortcutAction::cancel, ShortcutAction::undo, ShortcutAction::redo};

// Keys of a pin window.
inline constexpr std::array<ShortcutAction, 4> pinWindowActions{
    ShortcutAction::copy, ShortcutAction::save, ShortcutAction::cancel, ShortcutAction::resetZoom};

// "capture", "quickCapture", … : the key of the action in the settings file.
QString rawValue(ShortcutAction action);

// Exactly the ten raw values, case-sensitive and untrimmed; anything else gives nullopt.
std::optional<ShortcutAction> shortcutActionFromRawValue(const QString& raw);

// The Chinese row label ("开始截图（全局）", …).
QString title(ShortcutAction action);

} // namespace lumaquill
