#pragma once

#include "core/Settings.h"
#include "core/Shortcut.h"

#include <QPoint>
#include <QString>

#include <optional>

namespace lumaquill {

// What an editor key stands for once its binding has been recognised.
enum class EditorAction {
    cancel,
    undo,
    redo,
    save,
    pin,
    copy,
    // Moves the selection by `pixels` (x to the right, y upwards).
    nudge,
    // Moves the selection's right edge by pixels.x() and its bottom edge down by pixels.y(),
    // so positive steps grow it and negative ones shrink it.
    resize,
    selectAll,
    recognizeText,
    // Copies the colour under the magnifier as text.
    copyColor,
};

// An editor action with the step, in screen pixels, of the keys that move or resize.
struct EditorCommand {
    EditorCommand(EditorAction action, QPoint pixels = {}) : action(action), pixels(pixels) {}

    EditorAction action;
    QPoint pixels;

    bool operator==(const EditorCommand&) const = default;
};

// The editor command of a key press under the given bindings; nullopt for any other key. The
// first matching line wins, so one key bound to two actions takes the earlier: cancel (and
// Escape whatever the modifiers), undo, redo, save, pin, copy (the copy and capture bindings,
// Return and Ctrl+C), then the fixed keys that shape the selection: the arrows move it by a
// pixel (with Shift ten), Ctrl+Right and Ctrl+Down grow and Alt+Left and Alt+Up shrink it at
// its right and bottom edges (with Shift by ten), Ctrl+A selects the whole screen, O
// recognises the text in the selection, and last C copies the magnifier's colour.
std::optional<EditorCommand> editorActionForKey(const Settings& settings, const KeyPress& key);

// The label of the key that copies the magnifier's colour, for its caption; nullopt when one
// of the user's bindings has taken that key.
std::optional<QString> colorCopyKeyLabel(const Settings& settings);

} // namespace lumaquill
