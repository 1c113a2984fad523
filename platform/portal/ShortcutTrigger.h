#pragma once

// Key combinations in the notation desktop portals speak (the XDG shortcut notation of the
// GlobalShortcuts portal): modifiers CTRL, ALT, SHIFT, LOGO and an xkbcommon key name, joined
// by "+", as in "CTRL+SHIFT+a" or "LOGO+F1". Keys are named by their place on a US keyboard, as
// Lumaquill's key codes are.

#include "core/Shortcut.h"

#include <QString>

#include <optional>

namespace lumaquill::ShortcutTrigger {

// The portal's notation of a combination; nullopt for a key it has no name for.
std::optional<QString> preferredTrigger(const Shortcut& shortcut);

// Whether the desktop's description of the trigger it bound (free text such as KDE's
// "Ctrl+Shift+A", "Meta+F1" or GNOME's "<Control><Shift>a") names the same combination as
// shortcut. Modifier names, their order, letter case and the usual key-name variants do not
// matter.
bool describesSameKeys(const QString& description, const Shortcut& shortcut);

} // namespace lumaquill::ShortcutTrigger
