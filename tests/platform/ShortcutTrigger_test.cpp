// Our key combinations in the notation of desktop portals, and reading back what the desktop
// says it bound.

#include "core/KeyCode.h"
#include "platform/portal/ShortcutTrigger.h"

#include <gtest/gtest.h>

#include <optional>

using namespace lumaquill;

namespace {

// Shortcut's modifier flags carry another platform's key names: command plays Ctrl and control
// plays Super, which the expectations below bear out by spelling super as LOGO.
constexpr std::uint64_t ctrl = Shortcut::command;
constexpr std::uint64_t alt = Shortcut::option;
constexpr std::uint64_t shift = Shortcut::shift;
constexpr std::uint64_t super = Shortcut::control;

// Raw key codes passed as Shortcut's first argument; every expected string in both suites rests on
// these exact values.
constexpr std::uint32_t keyA = 0;
constexpr std::uint32_t key1 = 18;
constexpr std::uint32_t keyMinus = 27;
constexpr std::uint32_t keyF1 = 122;
constexpr std::uint32_t keyPageUp = 116;

// An empty trigger means the shortcut is expected to have no portal spelling at all.
struct TriggerCase {
    const char* name;
    Shortcut shortcut;
    std::optional<const char*> trigger;
};

// GoogleTest prints a parameter through this overload; without it a case is dumped as raw bytes,
// so a failure shows only the case's name instead.
void PrintTo(const TriggerCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class PreferredTrigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(PreferredTrigger, SpellsTheCombinationAsPortalsDo)
{
    // Both the presence and the text of the trigger are checked, so a shortcut that wrongly gets a
    // name fails as surely as one that wrongly loses it.
    const auto trigger = ShortcutTrigger::preferredTrigger(GetParam().shortcut);
    ASSERT_EQ(trigger.has_value(), GetParam().trigger.has_value());
    if (trigger) {
        EXPECT_EQ(trigger->toStdString(), *GetParam().trigger);
    }
}

// The last argument names each instance after its case, so every name must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Combinations, PreferredTrigger,
    ::testing::Values(
        // Letters are the unshifted key name, whatever the modifiers.
        TriggerCase{"ctrlShiftLetter", Shortcut(keyA, ctrl | shift), "CTRL+SHIFT+a"},
        TriggerCase{"functionKeyAlone", Shortcut(keyF1, 0), "F1"},
        // Ctrl, Alt, Shift, Super in that order; Super is the portal's LOGO.
        TriggerCase{"everyModifier", Shortcut(keyF1, super | shift | alt | ctrl),
                    "CTRL+ALT+SHIFT+LOGO+F1"},
        TriggerCase{"digit", Shortcut(key1, alt), "ALT+1"},
        TriggerCase{"punctuationByName", Shortcut(keyMinus, ctrl), "CTRL+minus"},
        TriggerCase{"returnKey", Shortcut(KeyCode::returnKey, super), "LOGO+Return"},
        TriggerCase{"escape", Shortcut(KeyCode::escape, ctrl), "CTRL+Escape"},
        TriggerCase{"pageUp", Shortcut(keyPageUp, ctrl), "CTRL+Prior"},
        // A key code without a key (and Tab, which never makes a shortcut) has no name.
        TriggerCase{"unknownKey", Shortcut(117 + 300, ctrl), std::nullopt},
        TriggerCase{"tab", Shortcut(KeyCode::tab, ctrl), std::nullopt}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

// same says whether the desktop's description still counts as the shortcut we asked for: true when
// it names exactly these keys, in any notation or order, or among several bindings.
struct DescriptionCase {
    const char* name;
    const char* description;
    Shortcut shortcut;
    bool same;
};

void PrintTo(const DescriptionCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class BoundTrigger : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(BoundTrigger, IsRecognisedAsOursOrAsChanged)
{
    // The description is handed over as a QString built from UTF-8, the form in which it arrives
    // from the desktop.
    EXPECT_EQ(ShortcutTrigger::describesSameKeys(QString::fromUtf8(GetParam().description),
                                                 GetParam().shortcut),
              GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, BoundTrigger,
    ::testing::Values(
        // KDE describes the bound keys in Qt's words.
        DescriptionCase{"kdeSame", "Ctrl+Shift+A", Shortcut(keyA, ctrl | shift), true},
        DescriptionCase{"modifierOrder", "Shift+Ctrl+A", Shortcut(keyA, ctrl | shift), true},
        DescriptionCase{"metaIsSuper", "Meta+F1", Shortcut(keyF1, super), true},
        DescriptionCase{"portalNotation", "CTRL+ALT+a", Shortcut(keyA, ctrl | alt), true},
        // GTK's accelerator notation.
        DescriptionCase{"gtkSame", "<Control><Shift>a", Shortcut(keyA, ctrl | shift), true},
        DescriptionCase{"shiftedSymbol", "Ctrl+Shift+!", Shortcut(key1, ctrl | shift), true},
        DescriptionCase{"qtKeyNames", "Ctrl+PgUp", Shortcut(keyPageUp, ctrl), true},
        DescriptionCase{"escapeShort", "Esc", Shortcut(KeyCode::escape, 0), true},
        DescriptionCase{"minusSign", "Ctrl+-", Shortcut(keyMinus, ctrl), true},
        // Ours among several bound to the action.
        DescriptionCase{"oneOfSeveral", "F2, Ctrl+F1", Shortcut(keyF1, ctrl), true},
        // The desktop bound something else.
        DescriptionCase{"otherModifier", "Ctrl+F1", Shortcut(keyF1, super), false},
        DescriptionCase{"modifierMissing", "F1", Shortcut(keyF1, ctrl), false},
        DescriptionCase{"modifierAdded", "Ctrl+Alt+F1", Shortcut(keyF1, ctrl), false},
        DescriptionCase{"otherKey", "Ctrl+Shift+B", Shortcut(keyA, ctrl | shift), false},
        DescriptionCase{"nothing", "", Shortcut(keyF1, 0), false}),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) {
        // As in the suite above, the case name becomes the test's name, so it follows the same
        // rules.
        return std::string(info.param.name);
    });

} // namespace
