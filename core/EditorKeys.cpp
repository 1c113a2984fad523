/*
 * Turns a key press into an editor command by trying the user's bindings in a fixed order, then
 * the fixed copy keys, the selection keys, O and last C. colorCopyKeyLabel runs the same lookup on
 * plain C to learn whether a binding shadows it.
 */
#include "core/EditorKeys.h"

#include "core/KeyCode.h"
#include "core/ShortcutAction.h"

#include <cstdint>

namespace lumaquill {

namespace {

// Key positions of the fixed selection keys.
constexpr std::uint32_t keyA = 0;
constexpr std::uint32_t keyLeft = 123;
constexpr std::uint32_t keyRight = 124;
constexpr std::uint32_t keyDown = 125;
constexpr std::uint32_t keyUp = 126;

// How far a selection key moves, with Shift held.
constexpr int bigStep = 10;

std::optional<EditorCommand> selectionKey(const KeyPress& key)
{
    // Bits outside the mask are dropped, so only the modifiers a Shortcut knows decide a match.
    const std::uint64_t modifiers = key.modifiers & Shortcut::modifierMask;
    // Needs exactly the command modifier, so Shift+Ctrl+A selects nothing.
    if (key.keyCode == keyA && modifiers == Shortcut::command)
        return EditorCommand(EditorAction::selectAll);
    // Shift only sets the step and is then removed, so Shift+Left nudges by (-10, 0) and
    // Shift+Ctrl+Right resizes by (10, 0).
    const int step = (modifiers & Shortcut::shift) ? bigStep : 1;
    const std::uint64_t held = modifiers & ~Shortcut::shift;
    if (held == 0) {
        switch (key.keyCode) {
        case keyLeft:
            return EditorCommand(EditorAction::nudge, {-step, 0});
        case keyRight:
            return EditorCommand(EditorAction::nudge, {step, 0});
        case keyDown:
            // y counts upwards, so Down moves by a negative y.
            return EditorCommand(EditorAction::nudge, {0, -step});
        case keyUp:
            return EditorCommand(EditorAction::nudge, {0, step});
        default:
            return std::nullopt;
        }
    }
    // Only the right and bottom edges move: command grows and option shrinks them; any other
    // combination, such as Ctrl+Left, gives nullopt.
    if (held == Shortcut::command && key.keyCode == keyRight)
        return EditorCommand(EditorAction::resize, {step, 0});
    if (held == Shortcut::command && key.keyCode == keyDown)
        return EditorCommand(EditorAction::resize, {0, step});
    if (held == Shortcut::option && key.keyCode == keyLeft)
        return EditorCommand(EditorAction::resize, {-step, 0});
    if (held == Shortcut::option && key.keyCode == keyUp)
        return EditorCommand(EditorAction::resize, {0, -step});
    return std::nullopt;
}

} // namespace

std::optional<EditorCommand> editorActionForKey(const Settings& settings, const KeyPress& key)
{
    const auto bound = [&](ShortcutAction action) {
        return settings.shortcut(action).matches(key);
    };
    // Escape cancels whatever modifiers are held, even when cancel is bound to another key.
    if (bound(ShortcutAction::cancel) || key.keyCode == KeyCode::escape)
        return EditorAction::cancel;
    if (bound(ShortcutAction::undo))
        return EditorAction::undo;
    if (bound(ShortcutAction::redo))
        return EditorAction::redo;
    if (bound(ShortcutAction::save))
        return EditorAction::save;
    if (bound(ShortcutAction::pin))
        return EditorAction::pin;
    // Reached only after cancel, undo, redo, save and pin, so a save binding on Ctrl+C saves
    // instead of copying.
    if (bound(ShortcutAction::copy) || bound(ShortcutAction::capture) ||
        Shortcut(KeyCode::returnKey, 0).matches(key) ||
        Shortcut(KeyCode::c, Shortcut::command).matches(key))
        return EditorAction::copy;
    // After every binding, so a binding on an arrow key shadows its nudge.
    if (const std::optional<EditorCommand> command = selectionKey(key))
        return command;
    if (Shortcut(KeyCode::o, 0).matches(key))
        return EditorAction::recognizeText;
    // Last, so any binding of plain C takes it; Ctrl+C has already copied above.
    if (Shortcut(KeyCode::c, 0).matches(key))
        return EditorAction::copyColor;
    return std::nullopt;
}

std::optional<QString> colorCopyKeyLabel(const Settings& settings)
{
    // The press is built from the shortcut itself, so the very lookup the editor uses decides.
    const Shortcut key(KeyCode::c, 0);
    const std::optional<EditorCommand> command =
        editorActionForKey(settings, KeyPress{key.keyCode, key.modifiers});
    if (!command || command->action != EditorAction::copyColor)
        return std::nullopt;
    return key.label();
}

} // namespace lumaquill
