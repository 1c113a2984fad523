#pragma once

// Key combinations in sway's terms: the notation of a run-time binding, and which
// combinations sway's config already binds, so that a hot key never takes one over.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xkb_keymap;

namespace lumaquill::SwayBindings {

// sway's modifier bits (those of wlroots and of xkb's real modifiers).
enum ModifierBit : std::uint32_t {
    shiftBit = 1u << 0,
    lockBit = 1u << 1,
    controlBit = 1u << 2,
    mod1Bit = 1u << 3,
    mod2Bit = 1u << 4,
    mod3Bit = 1u << 5,
    mod4Bit = 1u << 6,
    mod5Bit = 1u << 7,
};

// Shortcut modifier bits as sway's: command → Control, shift → Shift, option → Mod1 (Alt),
// control → Mod4 (Super), the same mapping as on X11.
std::uint32_t swayModifiers(std::uint64_t shortcutModifiers);

// One physical key (its X11 keycode, evdev + 8, which is what bindcode takes) with the exact
// modifier state it fires on.
struct KeyCombination {
    std::uint32_t x11Keycode = 0;
    std::uint32_t modifiers = 0;

    bool operator==(const KeyCombination&) const = default;
};

// "Control+Shift+67": the combination in bindcode's notation.
QString bindcodeNotation(const KeyCombination& combination);

// The xkb names sway builds its keymap from; empty fields take xkbcommon's defaults, which read
// XKB_DEFAULT_* as sway does.
struct KeymapNames {
    QString rules;
    QString model;
    QString layout;
    QString variant;
    QString options;
};

// A binding of the default mode as the config writes it.
struct ConfigBinding {
    bool byCode = false;
    // The key: a keysym name for bindsym, a keycode number for bindcode.
    QString key;
    std::uint32_t modifiers = 0;

    bool operator==(const ConfigBinding&) const = default;
};

struct ConfigBindings {
    std::vector<ConfigBinding> bindings;
    KeymapNames keymap;
};

// Reads a config's text as sway does as far as bindings go: comments, continued lines,
// variables, blocks ("bindsym { … }", "mode … { … }" whose bindings belong to another mode,
// "bar { … }"), and includes, which are read from disk (at most eight levels deep; a relative
// path only where configFile, the text's own file, is known). Combinations of several keys and
// mouse buttons are left out: they cannot be one of our hot keys.
ConfigBindings parseConfig(const QString& configText, const QString& configFile = QString());

// What a config binds, matched as sway matches a press: by keycode; by the key's first-level
// keysym with every modifier held; and by the keysym the held modifiers select, less the
// modifiers the key's type uses up (so "bindsym F9" runs on Ctrl+F9 and Alt+F9 too, while
// "bindsym Ctrl+F2" does not run on Ctrl+Shift+F2). Keysyms are looked up in the keymap sway
// builds from the config's names (the first layout: the one a session starts in).
class BoundKeys {
public:
    // nullopt when no keymap can be built from the names.
    static std::optional<BoundKeys> resolve(const ConfigBindings& config);

    bool binds(const KeyCombination& combination) const;

private:
    struct KeysymBinding {
        std::uint32_t keysym = 0;
        std::uint32_t modifiers = 0;
    };

    bool bindsKeysym(const std::uint32_t* keysyms, int count, std::uint32_t modifiers) const;

    std::shared_ptr<xkb_keymap> keymap;
    std::vector<KeyCombination> byCode;
    std::vector<KeysymBinding> byKeysym;
};

} // namespace lumaquill::SwayBindings
