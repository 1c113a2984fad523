// Which key stands for which editor action under the user's bindings, and the caption of the
// key that copies the magnifier's colour.

#include "core/EditorKeys.h"

#include "core/KeyCode.h"
#include "core/ShortcutAction.h"

#include <gtest/gtest.h>

#include <ostream>

namespace lumaquill::testing {
namespace {

// Settings built from nothing but a path, serving as the default bindings. Tests that change
// shortcuts copy it first, so each one starts from the same map.
const Settings defaults(QStringLiteral("/tmp/lumaquill-tests"));

// A key press and the command editorActionForKey should give for it, or nullopt where the key must
// do nothing. name only labels the generated test.
struct KeyCase {
    const char* name;
    KeyPress key;
    std::optional<EditorCommand> action;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const KeyCase& entry, std::ostream* out)
{
    *out << entry.name;
}

class EditorKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EditorKeys, DefaultBindingsMapEachKeyToItsAction)
{
    // Compares the whole optional, so for nudge and resize the offset must match as well as the
    // action.
    EXPECT_EQ(editorActionForKey(defaults, GetParam().key), GetParam().action);
}

// The lambda at the end turns each case's name into the test name, so every name must be unique
// and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    CaptureEditorDefaultBindings, EditorKeys,
    ::testing::Values(
        KeyCase{"S", {KeyCode::s, 0}, EditorAction::save},
        KeyCase{"F1", {122, 0}, EditorAction::copy}, KeyCase{"F3", {99, 0}, EditorAction::pin},
        KeyCase{"Return", {KeyCode::returnKey, 0}, EditorAction::copy},
        KeyCase{"CtrlC", {KeyCode::c, Shortcut::command}, EditorAction::copy},
        KeyCase{"CtrlZ", {KeyCode::z, Shortcut::command}, EditorAction::undo},
        KeyCase{"CtrlY", {16, Shortcut::command}, EditorAction::redo},
        KeyCase{"Escape", {KeyCode::escape, 0}, EditorAction::cancel},
        // Escape cancels whatever modifiers are held.
        KeyCase{"ShiftEscape", {KeyCode::escape, Shortcut::shift}, EditorAction::cancel},
        KeyCase{"CtrlEscape", {KeyCode::escape, Shortcut::command}, EditorAction::cancel},
        // O, which has no binding of its own, recognises text; with modifiers it is nothing.
        KeyCase{"O", {KeyCode::o, 0}, EditorAction::recognizeText},
        KeyCase{"ShiftO", {KeyCode::o, Shortcut::shift}, std::nullopt},
        // Bindings match their modifiers exactly.
        KeyCase{"ShiftS", {KeyCode::s, Shortcut::shift}, std::nullopt},
        KeyCase{"CtrlReturn", {KeyCode::returnKey, Shortcut::command}, std::nullopt},
        KeyCase{"A", {0, 0}, std::nullopt},
        // The fixed keys that shape the selection, after every binding.
        KeyCase{"Left", {123, 0}, EditorCommand(EditorAction::nudge, {-1, 0})},
        KeyCase{"Right", {124, 0}, EditorCommand(EditorAction::nudge, {1, 0})},
        KeyCase{"Down", {125, 0}, EditorCommand(EditorAction::nudge, {0, -1})},
        KeyCase{"Up", {126, 0}, EditorCommand(EditorAction::nudge, {0, 1})},
        KeyCase{"ShiftLeft", {123, Shortcut::shift}, EditorCommand(EditorAction::nudge, {-10, 0})},
        KeyCase{"ShiftUp", {126, Shortcut::shift}, EditorCommand(EditorAction::nudge, {0, 10})},
        KeyCase{"CtrlRight", {124, Shortcut::command}, EditorCommand(EditorAction::resize, {1, 0})},
        KeyCase{"CtrlDown", {125, Shortcut::command}, EditorCommand(EditorAction::resize, {0, 1})},
        KeyCase{"CtrlShiftDown",
                {125, Shortcut::command | Shortcut::shift},
                EditorCommand(EditorAction::resize, {0, 10})},
        KeyCase{"AltLeft", {123, Shortcut::option}, EditorCommand(EditorAction::resize, {-1, 0})},
        KeyCase{"AltUp", {126, Shortcut::option}, EditorCommand(EditorAction::resize, {0, -1})},
        KeyCase{"CtrlLeftIsNoKey", {123, Shortcut::command}, std::nullopt},
        KeyCase{"SuperRightIsNoKey", {124, Shortcut::control}, std::nullopt},
        KeyCase{"CtrlA", {0, Shortcut::command}, EditorAction::selectAll},
        KeyCase{"CtrlShiftAIsNoKey", {0, Shortcut::command | Shortcut::shift}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// When one key serves two actions the test expects undo, not save. A rebound cancel still leaves
// Escape cancelling.
TEST(CaptureEditorKeys, OneKeyBoundToTwoActionsTakesTheEarlierLine)
{
    Settings settings = defaults;
    settings.shortcuts[rawValue(ShortcutAction::undo)] = Shortcut(KeyCode::s, 0); // like save
    settings.shortcuts[rawValue(ShortcutAction::cancel)] = Shortcut(12, 0);       // Q

    EXPECT_EQ(editorActionForKey(settings, {KeyCode::s, 0}), EditorAction::undo);
    EXPECT_EQ(editorActionForKey(settings, {12, 0}), EditorAction::cancel);
    EXPECT_EQ(editorActionForKey(settings, {KeyCode::escape, 0}), EditorAction::cancel)
        << "Escape cancels whatever cancel is bound to";
}

// Bindings are checked before the fixed selection keys: a bound arrow or select-all key runs its
// bound action. The arrows that are not rebound keep nudging.
TEST(CaptureEditorKeys, UserBindingsWinOverTheSelectionKeys)
{
    Settings settings = defaults;
    settings.shortcuts[rawValue(ShortcutAction::save)] = Shortcut(124, 0);               // Right
    settings.shortcuts[rawValue(ShortcutAction::undo)] = Shortcut(0, Shortcut::command); // Ctrl+A

    EXPECT_EQ(editorActionForKey(settings, {124, 0}), EditorAction::save);
    EXPECT_EQ(editorActionForKey(settings, {0, Shortcut::command}), EditorAction::undo);
    // Same result as the case named Left in the defaults, a one-point nudge leftward.
    EXPECT_EQ(editorActionForKey(settings, {123, 0}), EditorCommand(EditorAction::nudge, {-1, 0}));
}

// Once O is bound, O runs pin and text recognition gets no key. The key pin had in the defaults
// (the case named F3) then maps to nothing.
TEST(CaptureEditorKeys, ABindingOnOWinsOverTextRecognition)
{
    Settings settings = defaults;
    settings.shortcuts[rawValue(ShortcutAction::pin)] = Shortcut(KeyCode::o, 0);

    EXPECT_EQ(editorActionForKey(settings, {KeyCode::o, 0}), EditorAction::pin);
    EXPECT_EQ(editorActionForKey(settings, {99, 0}), std::nullopt);
}

// C with no modifiers copies the colour only because no binding claims it. With command it is
// still the default copy binding, and with shift it is nothing.
TEST(CaptureEditorColorKey, CWithoutModifiersCopiesTheColourAfterEveryBinding)
{
    EXPECT_EQ(editorActionForKey(defaults, {KeyCode::c, 0}), EditorAction::copyColor);
    EXPECT_EQ(editorActionForKey(defaults, {KeyCode::c, Shortcut::command}), EditorAction::copy)
        << "Ctrl+C still copies the capture";
    EXPECT_EQ(editorActionForKey(defaults, {KeyCode::c, Shortcut::shift}), std::nullopt);
    EXPECT_EQ(colorCopyKeyLabel(defaults), QStringLiteral("C"));
}

// Binding bare C to save takes the key away from colour copying, so colorCopyKeyLabel gives
// nullopt and no key caption is offered.
TEST(CaptureEditorColorKey, ABindingOnCWinsAndTheCaptionOffersNoKey)
{
    Settings settings = defaults;
    settings.shortcuts[rawValue(ShortcutAction::save)] = Shortcut(KeyCode::c, 0);

    EXPECT_EQ(editorActionForKey(settings, {KeyCode::c, 0}), EditorAction::save);
    EXPECT_EQ(colorCopyKeyLabel(settings), std::nullopt);
}

} // namespace
} // namespace lumaquill::testing
